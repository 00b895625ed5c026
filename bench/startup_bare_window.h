// The window part of startup_bench's baselines: opens the host's window (405x720 "Velquist", a
// compatibility context of RGBA8, depth 24, stencil 8, shown after it is made), runs `beforeFrame`
// (when given; false fails the run), draws one cleared frame, shows it, writes kFirstFrameShown
// on standard output and closes the window. Returns the process's exit status: 0 when the frame
// was drawn.
#pragma once

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <functional>

namespace bench {

// The line the baselines write once their frame is shown (startup_bench times it).
constexpr const char* kFirstFrameShown = "first frame shown";

inline int drawOneClearedFrame(const char* program,
                               const std::function<bool()>& beforeFrame = nullptr) {
  if (!glfwInit()) {
    std::fprintf(stderr, "%s: no display\n", program);
    return 1;
  }
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_ANY_PROFILE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_TRUE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_RED_BITS, 8);
  glfwWindowHint(GLFW_GREEN_BITS, 8);
  glfwWindowHint(GLFW_BLUE_BITS, 8);
  glfwWindowHint(GLFW_ALPHA_BITS, 8);
  glfwWindowHint(GLFW_DEPTH_BITS, 24);
  glfwWindowHint(GLFW_STENCIL_BITS, 8);
  GLFWwindow* window = glfwCreateWindow(405, 720, "Velquist", nullptr, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "%s: no window\n", program);
    glfwTerminate();
    return 1;
  }
  glfwMakeContextCurrent(window);
  glewExperimental = GL_TRUE;
  const GLenum status = glewInit();
  // GLEW built for GLX answers "no GLX display" under EGL after loading every entry point.
  if (status != GLEW_OK && !(status == GLEW_ERROR_NO_GLX_DISPLAY && glGenFramebuffers != nullptr)) {
    std::fprintf(stderr, "%s: GLEW failed\n", program);
    glfwDestroyWindow(window);
    glfwTerminate();
    return 1;
  }
  glfwShowWindow(window);
  glfwPollEvents();
  if (beforeFrame && !beforeFrame()) {
    glfwDestroyWindow(window);
    glfwTerminate();
    return 1;
  }
  glViewport(0, 0, 405, 720);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glFinish();
  glfwSwapBuffers(window);
  std::printf("%s\n", kFirstFrameShown);
  std::fflush(stdout);
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}

}  // namespace bench
