// The two small interfaces the player engine is built on: a decoder factory that turns a path
// into a stream of float frames, and an audio output that is opened once and pulls frames from
// the engine on its own thread. Each platform supplies one of each; the tests supply fakes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace sb {

struct AudioFormat {
  int rate = 0;      // frames per second, > 0
  int channels = 0;  // 1 or 2
};

// A file being decoded, front to back, a chunk at a time. Used by one thread at a time.
class Decoder {
 public:
  virtual ~Decoder() = default;
  // Fixed for the life of the decoder.
  virtual AudioFormat Format() const = 0;
  // Decodes up to `frames` frames of interleaved float samples into `out`, which has room
  // for frames * channels values. Returns the frames written; 0 means the end of the sound
  // or a read/decode error (both end the sound).
  virtual std::size_t Read(float* out, std::size_t frames) = 0;
};

class DecoderFactory {
 public:
  virtual ~DecoderFactory() = default;
  // Opens the sound at `path` (GBK bytes). Returns nullptr when it is not a readable MP3 or
  // WAV file, or not a regular file. Headers only, no decoding of the whole file. Called on the
  // engine's opener threads, several at once when opens stall, never on the window's thread.
  virtual std::unique_ptr<Decoder> Open(const std::string& path) = 0;
};

// What an output pulls from. Implemented by the engine.
class AudioSink {
 public:
  struct Rendered {
    std::size_t frames = 0;  // frames written at the front of `out`
    bool more = false;       // a sound is still going: frames missing now are an underrun
  };
  // Called on the output's thread only. Writes up to `frames` interleaved stereo float frames
  // at the output's rate. Never blocks, locks or allocates.
  virtual Rendered Render(float* out, std::size_t frames) = 0;

 protected:
  ~AudioSink() = default;
};

class AudioOutput {
 public:
  enum class Cue {
    kRestart,  // a new sound starts: drop what is queued and pull from the sink now
    kStop,     // the sound stopped: drop what is queued and go quiet
  };
  virtual ~AudioOutput() = default;
  // Connects the sink; called once, before any cue. The output calls Render from then on,
  // until it is destroyed.
  virtual void Attach(AudioSink* sink) = 0;
  // The rate of the frames the sink must render. The first call fixes it: from then on it never
  // changes, so the engine calls it only once it is about to decode.
  virtual int TakeSampleRate() = 0;
  // Called on the window's thread; returns at once, never waiting on the output's thread.
  virtual void Signal(Cue cue) = 0;
};

}  // namespace sb
