# The restart games' server (tests/tools/lifetime_server.py).
import lifetime_server

lifetime_server.main()
