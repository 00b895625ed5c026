"""The suite's one rule for memory bounds in the sanitizer builds.

A test that bounds the memory of a process multiplies its bound by VELQUIST_TEST_MEMORY_SCALE,
which every test gets in its environment (tests/CMakeLists.txt: 4 in the ASan + UBSan and the
ThreadSanitizer builds, whose allocators keep freed memory back and shadow what is used; 1
otherwise). A game reads it as MEMORY_SCALE from "memory_scale.js", which its fixtures.py writes:

    from memory_scale import write_memory_scale_js
    write_memory_scale_js(folder)
"""
import os


def memory_scale():
    return int(os.environ.get("VELQUIST_TEST_MEMORY_SCALE", "1"))


def write_memory_scale_js(folder):
    with open(os.path.join(folder, "memory_scale.js"), "w") as f:
        f.write("var MEMORY_SCALE = %d;\n" % memory_scale())
