#pragma once

// The `gl` functions that are more than one GL call (object names made and deleted, parameter
// and information-log queries, active variables, attached shaders, the extension list, uniform
// read-back), and the registration of `gl` and ge.GLNode. The single-call functions are
// generated from src/bindings/auto/opengl.bind, whose table places these in their order.

#include <v8.h>

#include "bindings/jsbridge/v8/se.h"

#define JSB_OPENGL_MANUAL_ENTRIES(X) \
  X(JSB_glGetSupportedExtensions)    \
  X(JSB_glGenTextures)               \
  X(JSB_glGenBuffers)                \
  X(JSB_glGenRenderbuffers)          \
  X(JSB_glGenFramebuffers)           \
  X(JSB_glDeleteTextures)            \
  X(JSB_glDeleteBuffers)             \
  X(JSB_glDeleteRenderbuffers)       \
  X(JSB_glDeleteFramebuffers)        \
  X(JSB_glShaderSource)              \
  X(JSB_glGetShaderiv)               \
  X(JSB_glGetProgramiv)              \
  X(JSB_glGetProgramInfoLog)         \
  X(JSB_glGetShaderInfoLog)          \
  X(JSB_glGetShaderSource)           \
  X(JSB_glGetActiveAttrib)           \
  X(JSB_glGetActiveUniform)          \
  X(JSB_glGetAttachedShaders)        \
  X(JSB_glGetTexParameterfv)         \
  X(JSB_glGetUniformfv)

#define JSB_OPENGL_DECLARE_ENTRY(body) \
  void body##_entry(const v8::FunctionCallbackInfo<v8::Value>& info);
JSB_OPENGL_MANUAL_ENTRIES(JSB_OPENGL_DECLARE_ENTRY)
#undef JSB_OPENGL_DECLARE_ENTRY

// Registration entry 6: ge.GLNode on the cached `ge`, then the 127 functions on the cached `gl`
// (no constants). Its argument is not used; always true.
bool js_opengl_register_all(se::Object* global);
