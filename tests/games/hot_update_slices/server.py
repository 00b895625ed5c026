# The update server of the slices game: version 2 of a game of 250 small files in four folders
# (tests/tools/small_files_update_server.py).
import small_files_update_server

small_files_update_server.serve(250)
