"""The location service of this game: a private system bus whose GeoClue gives a fix to every
request."""
import os

tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
# The test bus needs the distribution's interpreter (python3-dbus, python3-gi).
os.execv("/usr/bin/python3", ["/usr/bin/python3", os.path.join(tools, "geoclue_test_bus.py"),
                              "fix:48.1,11.5"])
