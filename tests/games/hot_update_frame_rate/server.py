# The update server of the frame-rate game: version 2 of a game of 400 small files in four folders
# (tests/tools/small_files_update_server.py); /asked counts the file requests.
import small_files_update_server

small_files_update_server.serve(400)
