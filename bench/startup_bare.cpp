// The baseline of startup_bench: a bare GLFW + GLEW program that opens the host's window, draws
// one cleared frame, shows it and ends. Exit status 0 when the frame was drawn.
#include "bench/startup_bare_window.h"

int main() { return bench::drawOneClearedFrame("startup_bare"); }
