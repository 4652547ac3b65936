// One PulseAudio connection with one playback stream, run on a pa_threaded_mainloop thread.
//
// Cues: the window's thread takes no lock the loop thread could hold. A cue is an atomic bit
// plus a write to an eventfd that the loop polls; the loop thread then flushes what is queued,
// writes the new sound's first 20 ms straight away and uncorks, so the sound starts within the
// server's next period instead of waiting for a request.
//
// Queue: while a sound plays, the server keeps up to 100 ms of it queued, topped up in 5 ms
// steps, so that this thread (or the decoder's) kept off a busy processor for tens of
// milliseconds does not leave the server without sound. The sink itself runs only 5 ms ahead,
// so the flush of a new sound and the cork of a pause act at once; a volume change, applied
// when the sound is rendered, is heard after what is queued (up to 100 ms). The queue grows
// from the first 20 ms only as fast as the decoder has sound ready: a request the decoder
// cannot yet answer in full is answered in part, and the rest on the next request (5 ms
// later); silence fills in only where the queue would otherwise fall under 20 ms.
//
// Connection: nothing waits for the server. Creating the output starts the loop thread, which
// connects in the background. A connection that fails, or one that ends because the server
// went away (killed, restarted), is dropped and made again: at once when a play comes, and
// otherwise on a timer that backs off from 100 ms to 2 s, so that a missing server costs one
// refused connect every two seconds. A play that comes while the connection is being made
// sounds once the stream is ready, if that is soon enough for the engine's limit on late plays.
// A stream that fails while a play waits for it is made again a few times, backing off from
// 50 ms, while the play could still start in time (see RemakeLater). The default output's stream
// names no device, so the server keeps it on the default output and moves it when that changes.
// A device's output (the room's) names its sink and is never moved; while the sink is missing
// its stream fails, and the next play makes it again.
//
// Scheduling: the loop thread asks RealtimeKit for real-time scheduling once, as it starts (on
// a thread of its own, so nothing waits for the answer), else for the highest normal priority
// (thread_priority.h); without RealtimeKit it keeps what it has.
//
// Rate: the engine asks for the rate when it opens a file, and from that moment the rate is
// fixed for the life of the output. Until then the server's own rate is taken on each connection
// (so the server has no resampling to do); after that a server at another rate resamples.
//
// Idle: shortly after a sound ends the stream is corked, and a second later it is replaced by a
// fresh corked stream, which waits for the next play; so a play after any quiet costs the same
// as one on a running stream. A stream that has played is never uncorked again after a long
// quiet: the server may then ask for nothing beyond the first write for a long while, a gap in
// the sound, while a stream that has never played starts cleanly. Nothing on this side then
// wakes until the next play. On PulseAudio the corked stream still counts in the sink's
// latency: a sink that never suspends (a null sink) keeps waking every few milliseconds, while a
// desktop sink suspends after its idle timeout as it would without the stream. (Asking for a
// longer step while corked and for the short one again at the play, on the same stream, leaves
// PulseAudio waiting for data it asked for before: a gap in the sound.) On PipeWire a corked
// stream takes no part in the graph, so its 5 ms request holds the graph's quantum down only
// while a sound plays, and the graph stops when nothing else plays.
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <utility>

#include "base/encoding.h"
#include "board/media_player.h"
#include "board/player/backend.h"
#include "board/player/cue_bits.h"
#include "platform/linux/thread_priority.h"

namespace sb {
namespace {

constexpr int kChannels = 2;
constexpr std::size_t kFrameBytes = sizeof(float) * kChannels;
constexpr int kStartMs = 20;                   // a new sound's first write; the least queued
constexpr int kQueueMs = 100;                  // queued in the server while sounding
constexpr int kRequestMs = 5;                  // the server asks for more in steps of this
constexpr pa_usec_t kIdleCorkUs = 150'000;     // quiet this long after a sound ends: cork
constexpr pa_usec_t kIdleRenewUs = 1'000'000;  // corked this long: a fresh corked stream
constexpr pa_usec_t kRetryFirstUs = 100'000;   // first new connection after a failure
constexpr pa_usec_t kRetryMaxUs = 2'000'000;   // the back-off stops here
constexpr pa_usec_t kRemakeFirstUs = 50'000;   // a failed stream a play waits for: made again
// after a back-off from kRemakeFirstUs, as long as the engine would still start the play.
constexpr pa_usec_t kRemakeForUs = pa_usec_t{MediaPlayer::kLatePlayLimitMs} * 1000;

// TakeSampleRate() marks the rate as taken; from then on it never changes.
constexpr int kRateTaken = 1 << 30;

class PulseOutput : public AudioOutput {
 public:
  // `device`: the sink's name (UTF-8), empty for the default output; `rate`: fixed from the
  // start when positive.
  explicit PulseOutput(std::string device = {}, int rate = 0)
      : device_(std::move(device)),
        loop_(pa_threaded_mainloop_new()),
        wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (rate > 0) rate_.store(rate | kRateTaken);
    if (loop_ == nullptr || wake_fd_ < 0) {
      Release();
      return;
    }
    api_ = pa_threaded_mainloop_get_api(loop_);
    // The loop thread does not run yet: no lock needed. The retry timer fires at once and
    // makes the first connection on the loop thread.
    wake_event_ = api_->io_new(api_, wake_fd_, PA_IO_EVENT_INPUT, &PulseOutput::OnWake, this);
    retry_timer_ = api_->time_new(api_, Deadline(0), &PulseOutput::OnRetry, this);
    idle_timer_ = api_->time_new(api_, nullptr, &PulseOutput::OnIdle, this);
    if (pa_threaded_mainloop_start(loop_) < 0) Release();
  }

  ~PulseOutput() override {
    if (loop_ != nullptr) {
      pa_threaded_mainloop_lock(loop_);
      DropStream();
      DropContext();
      api_->io_free(wake_event_);
      api_->time_free(retry_timer_);
      api_->time_free(idle_timer_);
      pa_threaded_mainloop_unlock(loop_);
      pa_threaded_mainloop_stop(loop_);
    }
    Release();
  }
  PulseOutput(const PulseOutput&) = delete;
  PulseOutput& operator=(const PulseOutput&) = delete;

  void Attach(AudioSink* sink) override { sink_.store(sink); }

  int TakeSampleRate() override { return rate_.fetch_or(kRateTaken) & ~kRateTaken; }

  void Signal(Cue cue) override {
    if (loop_ == nullptr) return;
    cues_.fetch_or(CueBit(cue));
    const std::uint64_t one = 1;
    // Non-blocking; a full counter (never in practice) still leaves the fd readable.
    [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
  }

 private:
  void Release() {
    if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
    if (wake_fd_ >= 0) close(wake_fd_);
    loop_ = nullptr;
    wake_fd_ = -1;
  }

  // A time `after` from now. The loop turns it into a time on the monotonic clock when the
  // timer is set, so a later change of the wall clock does not move it.
  static const timeval* Deadline(pa_usec_t after) {
    static thread_local timeval tv;
    return pa_timeval_add(pa_gettimeofday(&tv), after);
  }

  // --- Everything below runs on the loop thread (or with its lock held). ---

  static void OnWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof count);
    static_cast<PulseOutput*>(self)->HandleCues();
  }

  static void OnRetry(pa_mainloop_api*, pa_time_event*, const timeval*, void* self_ptr) {
    auto* self = static_cast<PulseOutput*>(self_ptr);
    if (!self->priority_asked_) {  // the timer's first firing, on the loop thread
      self->priority_asked_ = true;
      RaiseThreadPriorityInBackground(gettid(), true);
    }
    if (self->context_ != nullptr && pa_context_get_state(self->context_) == PA_CONTEXT_READY) {
      if (self->sounding_) self->CreateStream();  // see RemakeLater()
      return;
    }
    self->EnsureConnection();
  }

  // Starts a connection unless one is being made or is ready; a dead one is dropped first.
  void EnsureConnection() {
    if (context_ != nullptr) {
      if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) return;
      DropContext();
    }
    api_->time_restart(retry_timer_, nullptr);
    context_ = pa_context_new(api_, "Sound board");
    if (context_ == nullptr) {
      ConnectionLost();
      return;
    }
    pa_context_set_state_callback(context_, &PulseOutput::OnContextState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      // Usually reported through OnContextState already; the retry timer is then set.
      ConnectionLost();
    }
  }

  // The connection is gone or was never made: a waiting play is forgotten, and the next try
  // comes after the back-off (or with the next play). The dead context is dropped then, outside
  // its own callbacks.
  void ConnectionLost() {
    DropStream();
    sounding_ = false;
    api_->time_restart(retry_timer_, Deadline(retry_us_));
    retry_us_ = std::min(retry_us_ * 2, kRetryMaxUs);
  }

  void DropContext() {
    if (context_ == nullptr) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }

  static void OnContextState(pa_context* c, void* self_ptr) {
    auto* self = static_cast<PulseOutput*>(self_ptr);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY:
        self->retry_us_ = kRetryFirstUs;
        if (self->rate_.load() & kRateTaken) {
          self->CreateStream();  // the rate is fixed: no need to ask the server for its own
        } else {
          Forget(pa_context_get_server_info(c, &PulseOutput::OnServerInfo, self));
        }
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        self->ConnectionLost();
        break;
      default:
        break;
    }
  }

  static void OnServerInfo(pa_context* c, const pa_server_info* info, void* self_ptr) {
    auto* self = static_cast<PulseOutput*>(self_ptr);
    if (c != self->context_ || pa_context_get_state(c) != PA_CONTEXT_READY) return;
    if (info != nullptr && info->sample_spec.rate >= 8000 && info->sample_spec.rate <= 192000) {
      int rate = self->rate_.load();
      while ((rate & kRateTaken) == 0 &&
             !self->rate_.compare_exchange_weak(rate, static_cast<int>(info->sample_spec.rate))) {
      }
    }
    self->CreateStream();
  }

  // Connects the stream corked; the next play (or one already waiting) uncorks it.
  void CreateStream() {
    if (stream_ != nullptr) return;
    const int rate = rate_.load() & ~kRateTaken;
    const pa_sample_spec format{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(rate), kChannels};
    stream_ = pa_stream_new(context_, "Sound", &format, nullptr);
    if (stream_ == nullptr) {
      sounding_ = false;
      return;
    }
    const auto bytes = [rate](int ms) {
      return static_cast<std::uint32_t>(static_cast<std::size_t>(rate) * ms / 1000 * kFrameBytes);
    };
    start_bytes_ = bytes(kStartMs);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = bytes(kQueueMs);
    attr.prebuf = 0;  // play as soon as uncorked; an underrun does not stop the stream
    attr.minreq = bytes(kRequestMs);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    pa_stream_set_state_callback(stream_, &PulseOutput::OnStreamState, this);
    pa_stream_set_write_callback(stream_, &PulseOutput::OnWrite, this);
    corked_ = true;
    played_ = false;
    // Early requests: the sink runs one request step (5 ms) ahead and the whole tlength is
    // queued in the stream, where a flush or a cork drops or holds it at once. (With
    // PA_STREAM_ADJUST_LATENCY the server would split tlength, half of it ahead in the sink.)
    // A stream for a named device stays on it: the server must not move it to the default.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_EARLY_REQUESTS |
                                       (device_.empty() ? PA_STREAM_NOFLAGS : PA_STREAM_DONT_MOVE));
    const char* device = device_.empty() ? nullptr : device_.c_str();
    if (pa_stream_connect_playback(stream_, device, &attr, flags, nullptr, nullptr) < 0) {
      DropStream();
      sounding_ = false;
    }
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
        self->StreamReady();
        break;
      case PA_STREAM_FAILED:
      case PA_STREAM_TERMINATED: {
        // The stream alone may fail (its sink went away and no other was there): the next
        // play makes a new one, and so does a play that waits for it now. A whole connection
        // that fails is handled by OnContextState.
        const bool waited_for = self->sounding_ && !self->stream_ready_;
        self->DropStream();
        if (waited_for) {
          self->RemakeLater();
        } else {
          self->sounding_ = false;
        }
        break;
      }
      default:
        break;
    }
  }

  // A stream failed before it was ready while a play waited for it. On PipeWire a stream made
  // just as the whole server is back can reach the session manager (WirePlumber) before it can
  // link streams to the sink, though the server already names that sink as its default; it then
  // fails the stream ("no node available"), and a stream made a moment later is linked. So a
  // new stream is made shortly, with a back-off, as long as the play could still start in time;
  // after that the play is forgotten, as the engine would drop it anyway. A sink that is really
  // missing (a device's) costs a few failed streams per play.
  void RemakeLater() {
    if (pa_rtclock_now() - play_at_us_ + remake_us_ >= kRemakeForUs) {
      sounding_ = false;
      return;
    }
    api_->time_restart(retry_timer_, Deadline(remake_us_));
    remake_us_ *= 2;
  }

  // The stream has just become ready: start a play that came while it was being made. One
  // that waited too long renders nothing (the engine drops a late play), and the stream goes
  // quiet again.
  void StreamReady() {
    HandleCues();
    if (!sounding_ || !corked_) return;
    Start();
  }

  // Whatever the server still has granted (it stops asking until that is written), at least
  // the first write and at most twice it, of which the first write in full (silence where the
  // decoder has less ready); then uncork. Never more: the decoder has only a little decoded
  // when the play comes.
  void Start() {
    Write(std::clamp(pa_stream_writable_size(stream_), start_bytes_, 2 * start_bytes_),
          start_bytes_);
    Cork(false);
  }

  static void OnWrite(pa_stream* s, std::size_t bytes, void* self_ptr) {
    auto* self = static_cast<PulseOutput*>(self_ptr);
    if (self->corked_) return;
    // What the server holds now: the target less what it has asked for and not yet had.
    const pa_buffer_attr* attr = pa_stream_get_buffer_attr(s);
    const std::size_t target = attr != nullptr ? attr->tlength : 0;
    const std::size_t queued = target > bytes ? target - bytes : 0;
    self->Write(bytes, queued < self->start_bytes_ ? self->start_bytes_ - queued : 0);
  }

  // One timer for both idle steps: it corks a stream that still runs, and replaces one that has
  // played and stays corked.
  static void OnIdle(pa_mainloop_api*, pa_time_event*, const timeval*, void* self_ptr) {
    auto* self = static_cast<PulseOutput*>(self_ptr);
    if (self->sounding_ || !self->stream_ready_) return;
    if (!self->corked_) {
      self->Cork(true);
      self->api_->time_restart(self->idle_timer_, Deadline(kIdleRenewUs));
    } else if (self->played_) {
      self->DropStream();
      self->CreateStream();
    }
  }

  void HandleCues() {
    const unsigned cues = cues_.exchange(0);
    if (cues == 0) return;
    sounding_ = (cues & kCueRestart) != 0;
    if (sounding_) {
      play_at_us_ = pa_rtclock_now();
      remake_us_ = kRemakeFirstUs;
    }
    if (stream_ == nullptr) {
      if (!sounding_) return;
      // No connection, or a stream lost on its own: make them again; the stream's READY
      // starts the sound.
      if (context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY) {
        CreateStream();
      } else {
        EnsureConnection();
      }
      return;
    }
    if (!stream_ready_) return;  // still connecting: StreamReady() sees sounding_
    Forget(pa_stream_flush(stream_, nullptr, nullptr));
    if (sounding_) {
      Start();
    } else {
      Cork(true);
      api_->time_restart(idle_timer_, Deadline(kIdleRenewUs));
    }
  }

  // Answers the server's request with as much of the sound as the decoder has ready, and with
  // silence up to `at_least` bytes. Once the sound has ended the request is answered in full
  // with silence: that covers the stretch between a sound's end and the cork, for the server
  // counts every byte it asked for and left unanswered as still to come, and after the next
  // uncork it would wait for them (a gap of that length, up to the whole 150 ms) before asking
  // again. While the sound plays, a part left unanswered is asked for again with the next
  // request.
  void Write(std::size_t bytes, std::size_t at_least) {
    bytes -= bytes % kFrameBytes;
    if (bytes == 0) return;
    void* data = nullptr;
    std::size_t size = bytes;
    if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) return;
    size -= size % kFrameBytes;
    auto* frames = static_cast<float*>(data);
    const std::size_t want = size / kFrameBytes;
    std::size_t have = 0;
    std::size_t send = want;
    AudioSink* sink = sink_.load();
    if (sounding_ && sink != nullptr) {
      const AudioSink::Rendered r = sink->Render(frames, want);
      have = r.frames;
      if (!r.more) {
        sounding_ = false;
        api_->time_restart(idle_timer_, Deadline(kIdleCorkUs));
      } else {
        send = std::max(have, std::min(want, at_least / kFrameBytes));
      }
    }
    if (send == 0) {
      pa_stream_cancel_write(stream_);
      return;
    }
    std::memset(frames + have * kChannels, 0, (send - have) * kFrameBytes);
    pa_stream_write(stream_, data, send * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
  }

  void Cork(bool cork) {
    if (corked_ == cork || stream_ == nullptr) return;
    corked_ = cork;
    played_ = played_ || !cork;
    Forget(pa_stream_cork(stream_, cork ? 1 : 0, nullptr, nullptr));
  }

  static void Forget(pa_operation* op) {
    if (op != nullptr) pa_operation_unref(op);
  }

  const std::string device_;
  pa_threaded_mainloop* loop_;
  int wake_fd_;
  pa_mainloop_api* api_ = nullptr;
  std::atomic<int> rate_{48000};
  std::atomic<unsigned> cues_{0};
  std::atomic<AudioSink*> sink_{nullptr};
  // The loop thread only.
  pa_io_event* wake_event_ = nullptr;
  pa_time_event* retry_timer_ = nullptr;
  pa_time_event* idle_timer_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_usec_t retry_us_ = kRetryFirstUs;
  pa_usec_t play_at_us_ = 0;  // when the latest play came
  pa_usec_t remake_us_ = kRemakeFirstUs;
  std::size_t start_bytes_ = 0;
  bool stream_ready_ = false;
  bool corked_ = true;
  bool played_ = false;  // uncorked at least once
  bool sounding_ = false;
  bool priority_asked_ = false;
};

}  // namespace

std::unique_ptr<AudioOutput> CreateAudioOutput() {
  return std::make_unique<PulseOutput>();
}

std::unique_ptr<AudioOutput> CreateDeviceAudioOutput(const std::string& device, int rate) {
  return std::make_unique<PulseOutput>(GbkToUtf8(device), rate);
}

}  // namespace sb
