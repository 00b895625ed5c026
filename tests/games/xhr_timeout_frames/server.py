# Answers held 6 s: past the engine's own limit of a 0.5 s timeout (timeout + 2 s of wall time).
import http_test_server as hts

hts.main({"/slow": hts.slow})
