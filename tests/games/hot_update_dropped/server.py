# The update server of the dropped-manager game: version 2 of a game of 300 small files in three
# folders (tests/tools/small_files_update_server.py); /asked counts the file requests.
#   /fast   serves the files at once from now on; until then each is held 20 ms, so that the
#           first update runs for seconds and is dropped in the middle
import time

import http_test_server as hts
import small_files_update_server


def fast(request):
    if request.path != "/fast":
        return False
    hts.update(lambda s: s.__setitem__("fast", True))
    request.reply(200, "fast")
    return True


def hold():
    if not hts.state.get("fast"):
        time.sleep(0.02)


small_files_update_server.serve(300, folders=3, width=80, extra=fast, before_file=hold)
