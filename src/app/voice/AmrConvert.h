#pragma once

#include <cstddef>
#include <string>

namespace desktop {

// AMR-NB single-channel storage files ("#!AMR\n", then frames of a header byte and a body) from
// and to 16-bit PCM WAV files. Problems are reported on standard error; both give 0 on success
// and 1 on failure.

// The bytes of a frame's body by its type, (header >> 3) & 15.
constexpr size_t kAmrFrameBodyBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, 0, 0, 0, 0};
// Samples in one 20 ms frame at 8000 Hz.
constexpr size_t kAmrFrameSamples = 160;

// Encodes the first channel of a 16-bit PCM WAV file as 12.2 kbit/s speech frames (no
// discontinuous transmission). A last part shorter than a frame is dropped.
int wavToAmr(const std::string& wavPath, const std::string& amrPath);

// Decodes an AMR-NB file into an 8000 Hz, 16-bit, one-channel WAV file; a frame cut short by the
// end of the file ends the decoding. At most `maxFrames` frames are decoded (a warning says when
// the file has more).
int amrToWav(const std::string& amrPath, const std::string& wavPath,
             size_t maxFrames = static_cast<size_t>(-1));

}  // namespace desktop
