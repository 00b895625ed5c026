# The update server: one compressed asset (tests/tools/zip_update_server.py).
import zip_update_server

zip_update_server.main()
