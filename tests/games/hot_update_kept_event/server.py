# The update server of the kept-event game: version 2 of a game of 300 small files in three
# folders (tests/tools/small_files_update_server.py). How files are served, from now on:
#   /slow    each held 20 ms (the default), so an update runs for a while
#   /stall   each held until the pace changes again (a guard gives up after 60 s)
#   /fast    at once
import time

import http_test_server as hts
import small_files_update_server

PACES = ("/slow", "/stall", "/fast")


def pace(request):
    if request.path not in PACES:
        return False
    hts.update(lambda s: s.__setitem__("pace", request.path))
    request.reply(200, request.path[1:])
    return True


def hold():
    paced = hts.state.get("pace", "/slow")
    if paced == "/slow":
        time.sleep(0.02)
    elif paced == "/stall":
        hts.wait_for(lambda: hts.state.get("pace") != "/stall", timeout=60)


small_files_update_server.serve(300, folders=3, width=80, extra=pace, before_file=hold)
