# The update server of the exit game: version 2 of a game of 300 small files in three folders
# (tests/tools/small_files_update_server.py), served at once.
import small_files_update_server

small_files_update_server.serve(300, folders=3, width=80)
