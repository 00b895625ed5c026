# Late answers the game can wait for (see http_test_server.slow and wait), and a closed port for
# transport failures.
import http_test_server as hts

hts.main({"/slow": hts.slow, "/wait": hts.wait}, closed_port=True)
