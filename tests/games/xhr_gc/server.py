# Late answers the game can wait for (see http_test_server.slow and wait).
import http_test_server as hts

hts.main({"/slow": hts.slow, "/wait": hts.wait}, closed_port=True)
