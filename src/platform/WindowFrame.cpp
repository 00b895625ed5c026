/*
 * Measures the game window and the primary screen through GLFW and makes the window resizable; a
 * missing window or monitor is caught before GLFW is handed a null pointer.
 */
#include "platform/WindowFrame.h"

#include <GLFW/glfw3.h>

#include "engine/platform/GLViewImpl.h"

namespace desktop {

bool outerWindowSize(WindowHandle window, int* width, int* height) {
  GLFWwindow* native = window ? window->getNativeWindow() : nullptr;
  if (!native) return false;
  int clientWidth = 0, clientHeight = 0;
  glfwGetWindowSize(native, &clientWidth, &clientHeight);
  int left = 0, top = 0, right = 0, bottom = 0;
  // A client area of 800 by 600 with edges of 1, 30, 1 and 1 (left, top, right, bottom) gives 802
  // by 631.
  glfwGetWindowFrameSize(native, &left, &top, &right, &bottom);
  *width = clientWidth + left + right;
  *height = clientHeight + top + bottom;
  return true;
}

int primaryScreenHeight() {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
  return mode ? mode->height : 0;
}

void allowResizeWithoutMaximize(WindowHandle window) {
  GLFWwindow* native = window ? window->getNativeWindow() : nullptr;
  if (!native) return;
  glfwSetWindowAttrib(native, GLFW_RESIZABLE, GLFW_TRUE);
  // Whatever a window manager made of the new hints, maximize stays off.
  window->removeMaximizeFunction();
}

}  // namespace desktop
