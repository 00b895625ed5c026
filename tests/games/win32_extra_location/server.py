"""The location service of this game: a private system bus whose GeoClue refuses the first
request, gives a fix to the second and an unreadable location to the third, and never answers
a later one."""
import os
import sys

tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
# The test bus needs the distribution's interpreter (python3-dbus, python3-gi).
os.execv("/usr/bin/python3", ["/usr/bin/python3", os.path.join(tools, "geoclue_test_bus.py"),
                              "deny", "fix:48.1,11.5", "bad", "silent"])
