"""The system bus of this game: a private bus whose location service takes every request and
never answers it (tests/tools/geoclue_test_bus.py)."""
import os

tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
# The test bus needs the distribution's interpreter (python3-dbus, python3-gi).
os.execv("/usr/bin/python3", ["/usr/bin/python3", os.path.join(tools, "geoclue_test_bus.py"),
                              "silent"])
