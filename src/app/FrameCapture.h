#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Frames written as PNG files (velquist --capture N:FILE): after frame N is drawn (the frame after
// which the director's getTotalFrames() gives N), before its buffers are swapped, the window's
// picture is written to FILE as 8-bit RGBA, top row first. Each capture is written once.
class FrameCapture {
 public:
  // Parses "N:FILE" (N a whole number from 1); false when the text is not of that form.
  bool add(const std::string& spec);
  bool empty() const { return _captures.empty(); }
  // Installs the capture as the director's frame-drawn callback (when there is any capture).
  void install();
  // The captures whose frame was never drawn, one line each on standard error.
  void reportMissed() const;

 private:
  void onFrameDrawn(uint32_t frame);

  struct Capture {
    uint32_t frame;
    std::string path;
    bool written;
  };
  std::vector<Capture> _captures;
};
