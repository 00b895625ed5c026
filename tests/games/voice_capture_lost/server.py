# A private PulseAudio server hearing a 440 Hz tone, and a route that ends it.
import pulse_test_server

pulse_test_server.main({"/stop-pulse": pulse_test_server.stop_pulse})
