// One PulseAudio connection, opened at start-up and kept open, with one playback stream. It runs
// on its own pa_mainloop thread. A play is signalled through an atomic word and an eventfd the
// loop polls: the loop thread then flushes what is queued, writes the new sound's first 20 ms
// straight away and uncorks, so the sound starts within the server's next period instead of
// waiting for a request. The window's thread takes no lock the loop thread could wait on: a cue
// is an atomic bit plus a write to an eventfd. (pa_mainloop_wakeup() is not used: it only wakes a
// loop that is already inside poll(), so a cue sent while the loop dispatches would wait for the
// next unrelated event.)
//
// Idle: shortly after a sound ends the stream is corked, and a second later it is disconnected.
// A corked stream still counts in the sink's latency: its 20 ms request keeps a sink that never
// suspends (a null sink, or a desktop server in its first seconds) waking every few
// milliseconds, about 1 to 2% of a core in the server. Without a stream the sink sleeps. The
// next play creates the stream again, uncorked, and writes the sound's head as soon as the
// server has it ready: one round trip more than a play on a live stream (about a millisecond on
// a local server). Changing the corked stream's buffer attributes instead does not work: the
// server counts a long request it made while corked as still owed and stops asking for data
// after the next uncork.
#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "board/player/backend.h"
#include "board/player/cue_bits.h"

namespace sb {
namespace {

constexpr int kChannels = 2;
constexpr std::size_t kFrameBytes = sizeof(float) * kChannels;
constexpr int kTargetMs = 20;                 // queued in the server while sounding
constexpr int kRequestMs = 5;                 // the server asks for more in steps of this
constexpr pa_usec_t kIdleCorkUs = 150'000;    // quiet this long after a sound ends: cork
constexpr pa_usec_t kIdleParkUs = 1'000'000;  // corked this long: disconnect the stream

class PulseOutput : public AudioOutput {
 public:
  PulseOutput() : loop_(pa_mainloop_new()), wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (loop_ == nullptr || wake_fd_ < 0) {
      if (loop_ != nullptr) pa_mainloop_free(loop_);
      loop_ = nullptr;
      return;
    }
    thread_ = std::thread([this] { Run(); });
    // Start-up only: wait (without locks) until the stream is ready or has failed.
    for (int i = 0; i < 2000 && state_.load() == kConnecting; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  ~PulseOutput() override {
    if (wake_fd_ >= 0 && loop_ == nullptr) close(wake_fd_);
    if (loop_ == nullptr) return;
    Wake(kCueQuit);
    thread_.join();
    pa_mainloop_free(loop_);
    close(wake_fd_);
  }

  void Attach(AudioSink* sink) override { sink_.store(sink); }
  int SampleRate() const override { return rate_.load(); }

  void Signal(Cue cue) override {
    if (loop_ != nullptr) Wake(CueBit(cue));
  }

 private:
  enum State { kConnecting, kReady, kFailed };

  void Wake(unsigned cue) {
    cues_.fetch_or(cue);
    const std::uint64_t one = 1;
    // Non-blocking; a full counter (never in practice) still leaves the fd readable.
    [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
  }

  static void OnWake(pa_mainloop_api* api, pa_io_event*, int fd, pa_io_event_flags_t,
                     void* self_ptr) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof count);
    auto* self = static_cast<PulseOutput*>(self_ptr);
    if (self->cues_.load() & kCueQuit) {
      api->quit(api, 0);
      return;
    }
    self->HandleCues();
  }

  void Run() {
    pa_mainloop_api* api = pa_mainloop_get_api(loop_);
    context_ = pa_context_new(api, "Sound board");
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, &PulseOutput::OnContextState, this);
      if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        state_.store(kFailed);
      }
    } else {
      state_.store(kFailed);
    }
    pa_io_event* wake = api->io_new(api, wake_fd_, PA_IO_EVENT_INPUT, &PulseOutput::OnWake, this);
    if ((cues_.load() & kCueQuit) == 0) pa_mainloop_run(loop_, nullptr);
    api->io_free(wake);
    if (idle_timer_ != nullptr) api->time_free(idle_timer_);
    DropStream();
    if (context_ != nullptr) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    if (state_.load() == kConnecting) state_.store(kFailed);
  }

  static void OnContextState(pa_context* c, void* self_ptr) {
    auto* self = static_cast<PulseOutput*>(self_ptr);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY: {
        pa_operation* op = pa_context_get_server_info(c, &PulseOutput::OnServerInfo, self);
        if (op != nullptr) pa_operation_unref(op);
        break;
      }
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        self->state_.store(kFailed);
        break;
      default:
        break;
    }
  }

  static void OnServerInfo(pa_context*, const pa_server_info* info, void* self_ptr) {
    auto* self = static_cast<PulseOutput*>(self_ptr);
    // Play at the server's own rate, so it has no resampling to do.
    if (info != nullptr && info->sample_spec.rate >= 8000 && info->sample_spec.rate <= 192000) {
      self->rate_.store(static_cast<int>(info->sample_spec.rate));
    }
    if (!self->CreateStream(true)) self->state_.store(kFailed);
  }

  // Connects the stream; corked at start-up, uncorked when a play brings it back.
  bool CreateStream(bool corked) {
    const int rate = rate_.load();
    pa_sample_spec format{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(rate), kChannels};
    stream_ = pa_stream_new(context_, "Sound", &format, nullptr);
    if (stream_ == nullptr) return false;
    stream_ready_ = false;
    target_bytes_ = static_cast<std::size_t>(rate) * kTargetMs / 1000 * kFrameBytes;
    const auto bytes = [rate](int ms) {
      return static_cast<std::uint32_t>(static_cast<std::size_t>(rate) * ms / 1000 * kFrameBytes);
    };
    active_attr_.maxlength = static_cast<std::uint32_t>(-1);
    active_attr_.tlength = bytes(kTargetMs);
    active_attr_.prebuf = 0;  // play as soon as uncorked; an underrun does not stop the stream
    active_attr_.minreq = bytes(kRequestMs);
    active_attr_.fragsize = static_cast<std::uint32_t>(-1);
    pa_buffer_attr& attr = active_attr_;
    pa_stream_set_state_callback(stream_, &PulseOutput::OnStreamState, this);
    pa_stream_set_write_callback(stream_, &PulseOutput::OnWrite, this);
    const auto flags = static_cast<pa_stream_flags_t>(
        (corked ? PA_STREAM_START_CORKED : PA_STREAM_NOFLAGS) | PA_STREAM_ADJUST_LATENCY);
    corked_ = corked;
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
      DropStream();
      return false;
    }
    return true;
  }

  // Disconnects and forgets the stream; its callbacks are cleared first, so its end is not
  // taken for a failure.
  void DropStream() {
    if (stream_ == nullptr) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    stream_ready_ = false;
    corked_ = true;
  }

  static void OnStreamState(pa_stream* s, void* self_ptr) {
    auto* self = static_cast<PulseOutput*>(self_ptr);
    switch (pa_stream_get_state(s)) {
      case PA_STREAM_READY:
        self->stream_ready_ = true;
        if (self->state_.load() == kConnecting) {
          self->state_.store(kReady);
          self->ArmIdle(kIdleParkUs);  // nothing plays yet
        } else {
          self->Resume();  // brought back by a play, or by cues that came meanwhile
        }
        self->HandleCues();  // cues that came while connecting
        break;
      case PA_STREAM_FAILED:
      case PA_STREAM_TERMINATED:
        // The stream alone may fail (its sink went away): the next play makes a new one.
        self->DropStream();
        if (pa_context_get_state(self->context_) != PA_CONTEXT_READY) {
          self->state_.store(kFailed);
        } else if (self->state_.load() == kConnecting) {
          self->state_.store(kReady);
        }
        break;
      default:
        break;
    }
  }

  // The stream has just come back: start what the cues asked for while it connected.
  void Resume() {
    if (sounding_) {
      Write(std::clamp(pa_stream_writable_size(stream_), target_bytes_, 2 * target_bytes_));
    } else {
      Cork(true);
      ArmIdle(kIdleParkUs);
    }
  }

  static void OnWrite(pa_stream*, std::size_t bytes, void* self_ptr) {
    auto* self = static_cast<PulseOutput*>(self_ptr);
    if (!self->corked_) self->Write(bytes);
  }

  static void OnIdle(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self_ptr) {
    auto* self = static_cast<PulseOutput*>(self_ptr);
    if (self->sounding_ || self->stream_ == nullptr || !self->stream_ready_) return;
    if (!self->corked_) {
      self->Cork(true);
      self->ArmIdle(kIdleParkUs);
    } else {
      self->DropStream();
    }
  }

  void HandleCues() {
    if (state_.load() != kReady) {
      if (state_.load() == kFailed) cues_.fetch_and(kCueQuit);
      return;
    }
    const unsigned cues = cues_.fetch_and(kCueQuit) & (kCueRestart | kCueStop);
    if (cues == 0) return;
    sounding_ = (cues & kCueRestart) != 0;
    if (stream_ == nullptr) {
      // Disconnected while idle: a play connects again (uncorked), and the head of the sound
      // is written once the stream is ready (see Resume()).
      if (sounding_ && !CreateStream(false) && pa_context_get_state(context_) != PA_CONTEXT_READY) {
        state_.store(kFailed);
      }
      return;
    }
    if (!stream_ready_) return;  // still connecting: Resume() sees sounding_
    Drop(pa_stream_flush(stream_, nullptr, nullptr));
    if (sounding_) {
      // Whatever the server still has granted (it stops asking until that is written), at
      // least the target and at most twice it.
      Write(std::clamp(pa_stream_writable_size(stream_), target_bytes_, 2 * target_bytes_));
      Cork(false);
    } else {
      Cork(true);
      ArmIdle(kIdleParkUs);
    }
  }

  // Answers the server's request in full: the sound while it lasts, then silence. The silence
  // covers a decoder that fell behind, and the stretch between a sound's end and the cork: the
  // server counts every byte it asked for and left unanswered as still to come, and after the
  // next uncork it would wait for them (a gap of that length, up to the whole 150 ms) before
  // asking again.
  void Write(std::size_t bytes) {
    bytes -= bytes % kFrameBytes;
    if (bytes == 0) return;
    void* data = nullptr;
    std::size_t size = bytes;
    if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) return;
    size -= size % kFrameBytes;
    auto* frames = static_cast<float*>(data);
    const std::size_t want = size / kFrameBytes;
    std::size_t have = 0;
    AudioSink* sink = sink_.load();
    if (sounding_ && sink != nullptr) {
      const AudioSink::Rendered r = sink->Render(frames, want);
      have = r.frames;
      if (!r.more) {
        sounding_ = false;
        ArmIdle(kIdleCorkUs);
      }
    }
    std::memset(frames + have * kChannels, 0, (want - have) * kFrameBytes);
    pa_stream_write(stream_, data, want * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
  }

  void Cork(bool cork) {
    if (corked_ == cork) return;
    corked_ = cork;
    Drop(pa_stream_cork(stream_, cork ? 1 : 0, nullptr, nullptr));
  }

  // One timer for both idle steps: it corks a stream that still runs, and disconnects one that
  // is corked. Every cue and every sound's end sets it afresh.
  void ArmIdle(pa_usec_t after) {
    pa_mainloop_api* api = pa_mainloop_get_api(loop_);
    struct timeval tv;
    pa_timeval_add(pa_gettimeofday(&tv), after);
    if (idle_timer_ == nullptr) {
      idle_timer_ = api->time_new(api, &tv, &PulseOutput::OnIdle, this);
    } else {
      api->time_restart(idle_timer_, &tv);
    }
  }

  static void Drop(pa_operation* op) {
    if (op != nullptr) pa_operation_unref(op);
  }

  pa_mainloop* loop_;
  int wake_fd_;
  std::thread thread_;
  std::atomic<int> state_{kConnecting};
  std::atomic<int> rate_{48000};
  std::atomic<unsigned> cues_{0};
  std::atomic<AudioSink*> sink_{nullptr};
  // The loop thread only.
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_time_event* idle_timer_ = nullptr;
  std::size_t target_bytes_ = 0;
  pa_buffer_attr active_attr_{};
  bool stream_ready_ = false;
  bool corked_ = true;
  bool sounding_ = false;
};

}  // namespace

std::unique_ptr<AudioOutput> CreateAudioOutput() {
  return std::make_unique<PulseOutput>();
}

}  // namespace sb
