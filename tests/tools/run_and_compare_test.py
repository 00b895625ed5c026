#!/usr/bin/env python3
"""The output comparison of run_and_compare.py: what it rewrites, the folders it empties, and
the home it gives each run."""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_and_compare as rc  # noqa: E402
import socket_folder  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


class Normalise(unittest.TestCase):
    def test_a_folder_whose_name_holds_0x_is_still_the_folder(self):
        prefixes = [("<SERVER_DIR>", "/tmp/game-server-ab0x1f2")]
        self.assertEqual(rc.normalise("read /tmp/game-server-ab0x1f2/ca.pem at 0x7ffd12", prefixes),
                         "read <SERVER_DIR>/ca.pem at 0xADDR")

    def test_a_port_is_written_into_the_expected_text_and_nothing_else_changes(self):
        ports = {"http": 50000}
        expected = rc.expected_with_ports("GET http://127.0.0.1:<PORT:http>/ 50000 search paths",
                                          ports)
        self.assertEqual(expected, "GET http://127.0.0.1:50000/ 50000 search paths")
        self.assertTrue(rc.match_lines(expected.split("\n"),
                                       "GET http://127.0.0.1:50000/ 50000 search paths".split("\n")))
        # A count in the output that takes the port's value still matches {N}.
        self.assertTrue(rc.line_matches("all objects: {N}", "all objects: 50000"))


class ClosedPort(unittest.TestCase):
    def test_a_node_servers_closed_port_refuses_and_stays_taken_while_it_runs(self):
        node = os.environ.get("NODE", "node")
        with tempfile.TemporaryDirectory() as folder:
            script = os.path.join(folder, "server.js")
            with open(script, "w") as f:
                f.write('const nts = require("node_test_server");\n'
                        'nts.main((ctx) => { ctx.closedPort(); '
                        'return { http: require("http").createServer() }; });\n')
            server, ports = rc.start_server(script, folder, node, timeout=60)
            try:
                refused = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                with self.assertRaises(ConnectionRefusedError):
                    refused.connect(("127.0.0.1", ports["closed"]))
                refused.close()
                taker = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                with self.assertRaises(OSError):
                    taker.bind(("127.0.0.1", ports["closed"]))
                taker.close()
            finally:
                rc.stop_server(server)


class WritableFolder(unittest.TestCase):
    def run_game(self, folder, *extra):
        """Runs a stand-in command that lists its writable folder, then leaves a marker there."""
        script = ("import os, sys; d = sys.argv[2]; print(sorted(os.listdir(d)) if os.path.isdir(d)"
                  " else 'missing'); open(os.path.join(d, 'marker'), 'w').close()")
        with tempfile.TemporaryDirectory() as expect_dir:
            with open(os.path.join(expect_dir, "run.stdout"), "w") as f:
                f.write("...\n")
            done = subprocess.run(
                [sys.executable, os.path.join(HERE, "run_and_compare.py"), "--expect-dir",
                 expect_dir, "--name", "run", *extra, "--", sys.executable, "-c", script,
                 "--writable-path", folder], capture_output=True, text=True, timeout=120)
            return done

    def test_emptied_before_each_run_unless_kept(self):
        with tempfile.TemporaryDirectory() as root:
            folder = os.path.join(root, "game-writable")
            os.makedirs(folder)
            open(os.path.join(folder, "left by a run that died"), "w").close()
            self.run_game(folder)
            self.assertEqual(os.listdir(folder), ["marker"])
            open(os.path.join(folder, "second"), "w").close()
            self.run_game(folder, "--keep-writable")
            self.assertEqual(sorted(os.listdir(folder)), ["marker", "second"])
            self.run_game(folder)
            self.assertEqual(os.listdir(folder), ["marker"])


class PrivateHome(unittest.TestCase):
    # The stand-in command reports the home it sees, then leaves a file there.
    SCRIPT = ("import json, os, sys; e = os.environ; h = e['HOME']; json.dump({'home': h, "
              "'content': sorted(os.listdir(h)), 'config': e.get('XDG_CONFIG_HOME'), "
              "'runtime': e.get('XDG_RUNTIME_DIR'), 'bus': 'DBUS_SESSION_BUS_ADDRESS' in e}, "
              "open(sys.argv[1], 'w')); open(os.path.join(h, 'left'), 'w').close()")

    def test_every_run_gets_a_fresh_home_below_the_build_folder_that_goes_with_it(self):
        with tempfile.TemporaryDirectory() as build, tempfile.TemporaryDirectory() as expect_dir:
            open(os.path.join(expect_dir, "run.stdout"), "w").close()
            user = dict(os.environ, HOME=os.path.join(build, "user"),
                        XDG_CONFIG_HOME=os.path.join(build, "user", "config"),
                        DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/user-bus")
            homes = []
            for run in range(2):
                report = os.path.join(build, f"report{run}.json")
                done = subprocess.run(
                    [sys.executable, os.path.join(HERE, "run_and_compare.py"), "--expect-dir",
                     expect_dir, "--name", "run", "--build-dir", build, "--", sys.executable,
                     "-c", self.SCRIPT, report], capture_output=True, text=True, timeout=120,
                    env=user)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                with open(report) as f:
                    seen = json.load(f)
                home = seen["home"]
                self.assertEqual(os.path.dirname(home), os.path.join(build, "test-homes"))
                self.assertEqual(seen["content"], [".cache", ".config", ".local", "runtime"])
                self.assertEqual(seen["config"], os.path.join(home, ".config"))
                self.assertEqual(seen["runtime"], os.path.join(home, "runtime"))
                self.assertFalse(seen["bus"])
                self.assertFalse(os.path.exists(home), "the run's home is removed after it")
                homes.append(home)
            self.assertNotEqual(homes[0], homes[1])
            self.assertFalse(os.path.exists(os.path.join(build, "user")))


class SocketFolder(unittest.TestCase):
    def made_below(self, temporary):
        saved = tempfile.tempdir
        tempfile.tempdir = temporary
        try:
            return socket_folder.socket_folder("socket-test-", 15)
        finally:
            tempfile.tempdir = saved

    def test_a_socket_binds_there_whatever_the_temporary_folder_is_called(self):
        with tempfile.TemporaryDirectory() as root:
            for name in ("plain", "with space", "x" * 120):
                temporary = os.path.join(root, name)
                os.makedirs(temporary)
                folder = self.made_below(temporary)
                try:
                    if name != "plain":
                        self.assertNotEqual(os.path.dirname(folder), temporary)
                    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                    listener.bind(os.path.join(folder, "s" * 15))
                    listener.close()
                finally:
                    shutil.rmtree(folder)


if __name__ == "__main__":
    unittest.main()
