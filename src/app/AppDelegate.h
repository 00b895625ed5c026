#pragma once

#include "engine/platform/Application.h"

// The game host's application: configures the GL context, opens the game window, starts the
// script engine with the module registrations and runs "main.js". A restart of the virtual
// machine runs the launch handler again on the same window.
class AppDelegate : public gale::Application {
 public:
  AppDelegate();
  ~AppDelegate() override;

  void onConfigureGLContext() override;
  bool onLaunchFinished() override;
  void onEnterBackground() override;
  void onEnterForeground() override;
};
