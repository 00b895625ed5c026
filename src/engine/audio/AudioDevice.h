#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace gale {

// Sample layouts of buffers and captures: interleaved channels, signed 16-bit little-endian or
// unsigned 8-bit samples.
enum class PcmFormat { Mono8, Mono16, Stereo8, Stereo16 };

// Bytes of one frame (one sample of every channel).
int pcmFrameBytes(PcmFormat format);

class AudioCapture;

// A sound the device reads piece by piece while it plays (a long sound decoded as it goes).
// Once handed to playStream, read and seek run only on the device's decoding thread, without
// any lock held, so they may take their time (opening a file, a slow move); format, sampleRate
// and frames are asked on any thread and must answer at once, the same every time.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  // Mono16 or Stereo16.
  virtual PcmFormat format() const = 0;
  virtual int sampleRate() const = 0;
  // Reads up to `frames` frames from the read position into `out`; the count read, 0 at the end
  // or when nothing more can be read.
  virtual int read(int16_t* out, int frames) = 0;
  // Moves the read position to `frame` frames from the start; false when it cannot.
  virtual bool seek(int64_t frame) = 0;
  // The sound's length in frames; negative when it is not known (it cannot then be moved in).
  virtual int64_t frames() const = 0;
};

// The process's one sound output: the OpenAL device and context that every sound of the game
// plays through (voice messages, the audio engine), the buffers and sources made on it, and the
// capture devices opened beside it.
//
// Devices are named as OpenAL names them: the output by $VELQUIST_AUDIO_DEVICE, capture by
// $VELQUIST_CAPTURE_DEVICE; unset or empty means the system's default. Which of OpenAL's
// backends serves them (a sound server, ALSA, its "null" or "wave" output) is OpenAL's own
// configuration ($ALSOFT_CONF, $ALSOFT_DRIVERS).
//
// The output opens on first use. A machine without a sound device is a normal state: the
// output is then a stand-in that OpenAL renders with no device behind it (its samples are
// dropped), so sounds start, play for their length and end as they would on a sound card;
// hasDeviceOutput() tells the two apart. The stand-in is also what the names "null" (samples
// dropped) and "file:<folder>" (samples written to <folder>/playback.wav, 44.1 kHz stereo
// 16-bit) ask for. It renders at a steady pace on a real-time clock (after a stall of its thread
// it catches up at most 50 ms: the rest is skipped, never rendered in a burst), or, once
// advanceStandIn() was called, only by the steps it is advanced. Either way the streams are
// refilled before each piece is rendered, so they never run dry on it, and the ends of the
// sounds that played out in a piece are told before its rendering is done. Only when OpenAL cannot
// make the stand-in either, or is not installed (the library is opened at the first openOutput() or
// openCapture()), is there no output: every buffer and source made then is 0, and openOutput()
// tries again at its next call.
//
// Buffers and sources are numbers (0 = none); the device keeps track of every one it made and
// deletes what is left when it closes. A source played with an end handler is watched by one
// thread of the device: the handler runs once when the sound ends, because it played out (on
// the watching thread) or because the source was stopped or deleted (on the thread that did
// it). Handlers must be quick and must not call back into the device. Streams are decoded by
// another thread of the device, outside its lock: no call waits for a decoder.
//
// Thread-safe.
class AudioDevice {
 public:
  // Tells the end handler why the sound ended.
  enum class End { PlayedOut, Stopped };
  using EndHandler = std::function<void(End end)>;

  static AudioDevice* getInstance();
  // Renders `seconds` more of the stand-in output on the calling thread (the ends of sounds that
  // played out in them are told on it too, before it returns); from then on the stand-in keeps
  // no clock of its own. The frame loop calls it with each fixed frame step, so that sound time
  // follows the game's time exactly. Nothing without an instance or a stand-in.
  static void advanceStandIn(double seconds);
  // Closes the output (every source and buffer is deleted, end handlers run as stopped) and
  // forgets the instance. At the end of the process; safe when there is none.
  static void destroyInstance();

  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  // Opens the output device and its context when none is open, else (when `standIn` allows) the
  // stand-in; true when an output of the kind asked for is open. Callers that need a sound
  // device (voice messages) pass false: no stand-in is made for them, and one already open does
  // not count.
  bool openOutput(bool standIn = true);
  bool hasOutput() const;
  // True when the open output is a sound device (not the stand-in).
  bool hasDeviceOutput() const;
  // The open output's name as OpenAL gives it; "" when none is open.
  std::string outputName() const;
  // Closes the output: sources and buffers are deleted (end handlers run as stopped).
  void closeOutput();

  // A buffer holding the samples; 0 without an output or when OpenAL refuses them.
  unsigned createBuffer(PcmFormat format, const void* data, size_t bytes, int sampleRate);
  // A buffer still attached to a source is refused (false).
  bool deleteBuffer(unsigned buffer);
  // A source at the listener, gain 1, not looping; 0 without an output or when every source the
  // output has is in use.
  unsigned createSource();
  // How many sources the open output can have at once (0 without an output).
  int maxSources() const;
  void deleteSource(unsigned source);

  // Plays the buffer on the source from its start; `onEnd` (may be empty) runs once when the
  // sound ends. False (and no handler call) for an unknown source or buffer.
  bool play(unsigned source, unsigned buffer, EndHandler onEnd = nullptr);
  // Plays the stream on the source: a few short buffers queued ahead of the sound, read by the
  // decoding thread (the sound starts when the first is ready) and refilled as they play;
  // looping reads the stream again from its start. The other source functions work on it as on
  // a buffer: a stream counts as playing from this call until it ends or is paused, also while
  // its next piece is being read. False (and no handler call) for an unknown source or a stream
  // of another format or rate, or of no frames.
  bool playStream(unsigned source, std::unique_ptr<AudioStream> stream, EndHandler onEnd);
  void stop(unsigned source);
  void pause(unsigned source);
  void resume(unsigned source);
  void setLooping(unsigned source, bool loop);
  void setGain(unsigned source, float gain);
  bool isPlaying(unsigned source) const;
  bool isPaused(unsigned source) const;
  // Seconds into the sound the source is at.
  float playedSeconds(unsigned source) const;
  // Moves the source to `seconds` into its sound; false outside the sound (or anywhere in a
  // stream of unknown length) or for an unknown source. A stream moves on its decoding thread:
  // the call returns at once and the position reads `seconds` until the sound goes on there.
  bool setPlayedSeconds(unsigned source, float seconds);

  // A capture device (its $VELQUIST_CAPTURE_DEVICE, else the default) at the rate and layout,
  // with room for `bufferFrames` frames not yet read; null when none opens.
  std::unique_ptr<AudioCapture> openCapture(int sampleRate, PcmFormat format, int bufferFrames);

 private:
  AudioDevice();
  ~AudioDevice();

  void closeOutputLocked(std::unique_lock<std::mutex>& lock);
  // The stand-in output (OpenAL's loopback device) and the thread that renders it. Under
  // _renderMutex and _mutex.
  bool openStandInLocked(const std::string& wanted);
  void renderLoop();
  void renderFramesLocked(uint64_t frames);
  void advanceStandInBy(double seconds);
  bool makeCurrentLocked();
  // Takes the end handler of the source out of the watch list (empty when it had none).
  EndHandler takeWatchLocked(unsigned source);
  // Takes the handlers of the sounds that ended (reclaiming played stream pieces first).
  std::vector<EndHandler> collectEndedLocked();
  void startWatcherLocked();
  void watchLoop();

  // A source's stream, the buffers it owns and what of the sound each queued buffer holds. The
  // stream itself is read only by the decoding thread, which takes it out (busy) to read
  // without the lock; everything else here is under the lock.
  struct Streamed {
    std::shared_ptr<AudioStream> stream;
    PcmFormat format = PcmFormat::Mono16;
    int rate = 0;
    int64_t frames = 0;          // negative: not known
    std::vector<unsigned> free;  // its buffers not in the source's queue
    struct Piece {
      unsigned buffer;
      int64_t firstFrame;
      int frames;
    };
    std::vector<Piece> queued;  // in playing order
    int64_t nextFrame = 0;      // where the next piece starts
    int64_t seekTo = -1;        // a move the decoding thread has still to make
    uint64_t moves = 0;         // counts moves: a piece read before the last move is dropped
    bool loop = false;
    bool paused = false;
    bool busy = false;     // the decoding thread is reading it
    bool drained = false;  // the stream gave its last frame and does not loop
    bool wantsPiece() const { return !busy && (seekTo >= 0 || (!drained && !free.empty())); }
    bool ended() const { return drained && queued.empty() && !busy && seekTo < 0; }
  };
  // Detaches the source's stream (if any) and deletes its buffers; the source is stopped first.
  void dropStreamLocked(unsigned source);
  // Moves the played pieces back to the free list (the decoding thread is told) and restarts a
  // source that ran dry while it was still to play.
  void reclaimLocked(unsigned source, Streamed& streamed);
  // Plays the source when it has pieces queued and is to play but does not.
  void startIfDueLocked(unsigned source, const Streamed& streamed);
  // Frames into the sound the streamed source is at.
  int64_t streamFrameLocked(unsigned source, const Streamed& streamed) const;
  void startDecoderLocked();
  void decodeLoop();

  mutable std::mutex _mutex;
  // OpenAL's ALCdevice and ALCcontext (kept opaque: users need not include OpenAL's headers).
  void* _output = nullptr;
  void* _context = nullptr;
  std::string _outputName;
  bool _reportedNoOutput = false;
  bool _standIn = false;
  // The stand-in's rendering: its thread, where the samples go ("" drops them), and the stop.
  // Whoever renders (that thread, or a caller of advanceStandIn) holds _renderMutex and takes
  // _mutex inside it; open takes both in that order, close joins the thread without holding
  // _mutex.
  std::thread _renderer;
  std::string _renderFile;
  std::atomic<bool> _rendererStopping{false};
  std::mutex _renderMutex;
  std::condition_variable _renderWake;
  // Under _renderMutex: the thread runs; it is stepped; the seconds and frames stepped in all;
  // the open file and the bytes written to it; the rendering buffer.
  bool _rendererRunning = false;
  std::atomic<bool> _stepped{false};  // also read by the watching thread
  double _steppedSeconds = 0;
  uint64_t _steppedFrames = 0;
  std::FILE* _renderOut = nullptr;
  uint64_t _renderWritten = 0;
  std::vector<int16_t> _renderSamples;
  // Told by the decoding thread after each piece (under _mutex).
  std::condition_variable _refilled;
  // Closes one at a time: the render thread is joined outside _mutex.
  std::mutex _closeMutex;
  std::set<unsigned> _buffers;
  std::set<unsigned> _sources;
  std::map<unsigned, EndHandler> _watched;
  std::map<unsigned, Streamed> _streams;

  std::thread _watcher;
  std::condition_variable _watchWake;
  bool _watcherStopping = false;
  // The decoding thread of streams.
  std::thread _decoder;
  std::condition_variable _decodeWake;
};

// One open capture device: samples arrive in OpenAL's buffer while it runs and are taken with
// read(). Use from one thread at a time.
class AudioCapture {
 public:
  ~AudioCapture();
  AudioCapture(const AudioCapture&) = delete;
  AudioCapture& operator=(const AudioCapture&) = delete;

  // Starts or stops the arrival of samples; what has arrived stays readable after a stop.
  bool start();
  void stop();
  // Frames that can be read now.
  int available() const;
  // Reads up to `frames` frames into `out`; gives the count read.
  int read(void* out, int frames);
  // False once the device has gone away (unplugged, its server ended).
  bool isConnected() const;
  PcmFormat format() const { return _format; }
  const std::string& name() const { return _name; }

 private:
  friend class AudioDevice;
  AudioCapture(void* device, PcmFormat format, std::string name);

  void* _device;  // its ALCdevice
  PcmFormat _format;
  std::string _name;
};

}  // namespace gale
