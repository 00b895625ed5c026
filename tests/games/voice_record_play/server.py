# A private PulseAudio server whose default capture source hears a 440 Hz tone.
import pulse_test_server

pulse_test_server.main()
