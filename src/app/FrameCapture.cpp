/*
 * Turns capture requests into pictures of drawn frames. Requests are collected by add, install
 * then hooks the drawing, and reportMissed names what is left at the end, so the calls belong in
 * that order. The written flag of each request ties the callback to the final report.
 */
#include "app/FrameCapture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "engine/base/Director.h"
#include "engine/platform/PngFile.h"
#include "engine/renderer/Renderer.h"

bool FrameCapture::add(const std::string& spec) {
  // The first colon splits, so the path may hold more of them: "5:C:/a.png" is frame 5 and
  // "C:/a.png".
  const size_t colon = spec.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == spec.size()) return false;
  const std::string number = spec.substr(0, colon);
  // strtoul alone would accept leading blanks and a sign.
  if (number.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const unsigned long frame = std::strtoul(number.c_str(), nullptr, 10);
  if (errno != 0 || frame == 0 || frame > UINT32_MAX) return false;
  _captures.push_back({static_cast<uint32_t>(frame), spec.substr(colon + 1), false});
  return true;
}

void FrameCapture::install() {
  if (_captures.empty()) return;
  // The callback keeps `this`, so the object must outlive the drawing.
  gale::Director::getInstance()->setFrameDrawnCallback(
      [this](uint32_t frame) { onFrameDrawn(frame); });
}

void FrameCapture::onFrameDrawn(uint32_t frame) {
  for (Capture& capture : _captures) {
    if (capture.written || capture.frame != frame) continue;
    // Set before the read, so a frame without a picture gets its own message below and not a
    // second one from reportMissed.
    capture.written = true;
    const gale::Renderer::PixelData pixels =
        gale::Director::getInstance()->getRenderer()->readPixels();
    if (pixels.rgba.empty()) {
      std::fprintf(stderr, "velquist: frame %u has no picture to write to %s\n", frame,
                   capture.path.c_str());
      continue;
    }
    gale::writePngRGBA(capture.path, pixels.width, pixels.height, pixels.rgba.data());
  }
}

void FrameCapture::reportMissed() const {
  for (const Capture& capture : _captures) {
    if (capture.written) continue;
    std::fprintf(stderr, "velquist: frame %u was not drawn; %s was not written\n", capture.frame,
                 capture.path.c_str());
  }
}
