#include "board/player/player_engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <stdexcept>
#include <thread>
#include <vector>

#include "board/player/drift_ring.h"
#include "board/player/resampler.h"
#include "board/player/spsc_ring.h"
#include "board/player/volume.h"

namespace sb {
namespace {

constexpr std::size_t kChunkFrames = 1152;  // one MPEG layer III frame: small, bounded steps
constexpr double kRingSeconds = 0.35;       // decoded ahead while playing
constexpr double kPrefillSeconds = 0.05;    // decoded by Open, ready for the play after it
constexpr int kMaxPrefillSteps = 64;        // bounds Open's work whatever the decoder does
constexpr auto kFeedInterval = std::chrono::milliseconds(20);
constexpr auto kStalledFeedInterval = std::chrono::milliseconds(250);
// How long Open (and a play that needs a fresh decoder) waits for its opener: an ordinary file
// is ready well within it, so the play after it starts at once.
constexpr auto kOpenWait = std::chrono::milliseconds(5);
// An idle opener thread ends after this long; the next open starts one again.
constexpr auto kOpenerIdle = std::chrono::seconds(2);
// How long the engine's end waits for its feeder to finish a step; one stuck in a read beyond
// that is left behind.
constexpr auto kFeederExitWait = std::chrono::milliseconds(500);
// The room's ring: how much may pile up in it (the room's clock the slower) before frames are
// dropped, and what it can hold before a room output that does not read loses the newest.
constexpr double kRoomMarginSeconds = 0.02;
constexpr double kRoomRingSeconds = 1.0;

std::uint64_t MsToFrames(std::int64_t ms, int rate) {
  return ms <= 0 ? 0 : static_cast<std::uint64_t>(ms) * static_cast<std::uint64_t>(rate) / 1000;
}

std::int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// One opened file on its way to the output: decoder -> resampler -> ring. The producer side
// (FillStep) runs on one thread at a time: Open's thread before the Voice is published, the
// feeder after. The consumer side (Consume) runs on the output's thread.
class PlayerEngine::Voice {
 public:
  Voice(std::unique_ptr<Decoder> decoder, int out_rate, std::shared_ptr<std::atomic<int>> live)
      : counted_(std::move(live)),
        decoder_(std::move(decoder)),
        format_(decoder_->Format()),
        resampler_(format_.rate, format_.channels, out_rate),
        ring_(static_cast<std::size_t>(out_rate * kRingSeconds)),
        decoded_(kChunkFrames * static_cast<std::size_t>(format_.channels)),
        pending_(resampler_.MaxOutput(kChunkFrames) * 2) {}
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;

  // Producer: moves pending frames into the ring and, when they all fit, decodes one more chunk.
  // Returns false when the ring is full or the decoder has ended.
  bool FillStep() {
    if (!Flush()) return false;
    if (producer_done_.load(std::memory_order_relaxed)) return false;
    const std::size_t got = decoder_->Read(decoded_.data(), kChunkFrames);
    if (got == 0) {
      producer_done_.store(true, std::memory_order_release);
      return false;
    }
    const std::size_t samples = got * static_cast<std::size_t>(format_.channels);
    for (std::size_t i = 0; i < samples; ++i) {
      // A corrupt file must not reach the speakers as NaN or as a full-scale blast past 1.
      float& s = decoded_[i];
      s = std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
    }
    pending_count_ = resampler_.Process(decoded_.data(), got, pending_.data());
    const std::uint64_t drop = std::min<std::uint64_t>(skip_, pending_count_);
    skip_ -= drop;
    pending_at_ = static_cast<std::size_t>(drop);
    Flush();
    return true;
  }

  void Prefill(std::size_t frames) {
    for (int step = 0; step < kMaxPrefillSteps && ring_.Available() < frames; ++step) {
      if (!FillStep()) break;
    }
  }

  // Whether the feeder has work: a sound that is on and not yet fully decoded.
  bool Active() const {
    return playing.load(std::memory_order_acquire) && !dropped.load(std::memory_order_acquire) &&
           !producer_done_.load(std::memory_order_acquire);
  }

  // Consumer.
  Rendered Consume(float* out, std::size_t frames, float gain_left, float gain_right) {
    const bool done = producer_done_.load(std::memory_order_acquire);
    if (limit_ >= 0) frames = static_cast<std::size_t>(std::min<std::int64_t>(limit_, frames));
    const std::size_t n = ring_.Read(out, frames, gain_left, gain_right);
    if (limit_ >= 0) limit_ -= static_cast<std::int64_t>(n);
    const bool more = limit_ != 0 && !(done && ring_.Available() == 0);
    return {n, more};
  }

  void SetSkip(std::uint64_t frames) { skip_ = frames; }
  void SetLimit(std::int64_t frames) { limit_ = frames; }

  std::atomic<bool> playing{false};  // set by the window's thread, read by the others
  bool started = false;              // the window's thread only
  std::uint64_t start_ms = 0;        // where the Voice begins in its file; set before it is shared
  // When the play that started the Voice was asked for; written before `playing`.
  std::int64_t asked_ns = 0;
  // The output's thread only: the Voice has rendered its first frames.
  bool sounded = false;
  // Set by the output's thread when the Voice could not start in time; it never sounds.
  std::atomic<bool> dropped{false};

 private:
  bool Flush() {
    if (pending_at_ < pending_count_) {
      pending_at_ += ring_.Write(pending_.data() + 2 * pending_at_, pending_count_ - pending_at_);
    }
    return pending_at_ == pending_count_;
  }

  // Counts the Voice while it lives. Declared first, so it is destroyed last: the count drops
  // only once the decoder and the buffers are gone.
  class Counted {
   public:
    explicit Counted(std::shared_ptr<std::atomic<int>> live) : live_(std::move(live)) {
      live_->fetch_add(1);
    }
    ~Counted() { live_->fetch_sub(1); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;

   private:
    std::shared_ptr<std::atomic<int>> live_;
  };

  Counted counted_;
  std::unique_ptr<Decoder> decoder_;
  AudioFormat format_;
  Resampler resampler_;
  StereoRing ring_;
  std::vector<float> decoded_;
  std::vector<float> pending_;
  std::size_t pending_at_ = 0;
  std::size_t pending_count_ = 0;
  std::uint64_t skip_ = 0;
  std::int64_t limit_ = -1;  // frames still to play, -1 for no end; written before `playing`
  std::atomic<bool> producer_done_{false};
};

// The room output's sink. The speakers' Render copies what it renders into the ring (Take); the
// room output's thread reads it from there (Render), scaled by the room level, as it comes: like
// the speakers' output it answers a request in part and asks again for the rest.
class PlayerEngine::RoomTap final : public AudioSink {
 public:
  explicit RoomTap(int rate)
      : ring_(static_cast<std::size_t>(rate * kRoomMarginSeconds),
              static_cast<std::size_t>(rate * kRoomRingSeconds), DriftRing::Reading::AsItComes) {}

  // The room output, which the first frames of each sound start (nullptr: none).
  void SetOutput(AudioOutput* output) { output_.store(output, std::memory_order_seq_cst); }

  // The speakers' thread: `new_sound` for the first frames of a sound, which leave whatever came
  // before them unread and start the room output, once they are there for it to read: so the
  // room never begins a sound with silence in place of frames the speakers have not yet made.
  void Take(const float* frames, std::size_t count, bool new_sound, bool more) {
    if (new_sound) {
      ring_.Cut();
      stopped_.store(false, std::memory_order_release);
    }
    if (count > 0) ring_.Write(frames, count);
    speakers_more_.store(more, std::memory_order_relaxed);
    if (new_sound) {
      if (AudioOutput* output = output_.load(std::memory_order_seq_cst)) {
        output->Signal(AudioOutput::Cue::kRestart);
      }
    }
  }

  // The window's thread: what is queued is dropped. With `stop`, what the speakers' last Render
  // said of their sound is old news as well: they may not render again until the next play.
  void Cut(bool stop) {
    ring_.Cut();
    if (stop) stopped_.store(true, std::memory_order_release);
  }

  Rendered Render(float* out, std::size_t frames) override {
    const std::size_t got = ring_.Read(out, frames);
    const float gain = gain_.load(std::memory_order_relaxed);
    if (gain != 1.0f) {
      for (std::size_t i = 0; i < 2 * got; ++i) out[i] *= gain;
    }
    const bool speakers =
        !stopped_.load(std::memory_order_acquire) && speakers_more_.load(std::memory_order_relaxed);
    return {got, got > 0 || ring_.Fill() > 0 || speakers};
  }

  std::atomic<float> gain_{1.0f};

 private:
  DriftRing ring_;
  std::atomic<AudioOutput*> output_{nullptr};
  std::atomic<bool> speakers_more_{false};
  std::atomic<bool> stopped_{true};
};

// What the opener threads share with the engine. It outlives the engine while an opener is still
// inside an open (a file system can hold one for as long as it likes): `engine` is null then, and
// whatever that open makes is freed unplayed.
struct PlayerEngine::Openers {
  struct Job {
    std::uint64_t generation = 0;
    std::string path;
    std::uint64_t skip_ms = 0;
    int rate = 0;
  };

  static void Run(std::shared_ptr<Openers> self);
  std::shared_ptr<Voice> MakeVoice(const Job& job) const;

  std::shared_ptr<DecoderFactory> factory;
  std::shared_ptr<std::atomic<int>> live;
  std::mutex state_mu;             // the state lock: guards these and the engine's state
  std::condition_variable work;    // a job has come, or the engine ends
  std::condition_variable done;    // the open under way has ended
  std::optional<Job> job;          // the newest open not yet taken; an older one is dropped
  PlayerEngine* engine = nullptr;  // null once the engine ends
  int threads = 0;
  int idle = 0;
};

// What the feeder threads share with the engine and the output's thread. Only one feeder is in
// charge (`feeder`); one that finds another in charge leaves. A feeder left behind in a read
// holds this (and its Voice) until the read returns, so it may outlive the engine.
struct PlayerEngine::Feeding {
  std::mutex mu;
  std::condition_variable wake;      // news for the feeder in charge
  std::condition_variable finished;  // a feeder thread has left
  std::shared_ptr<Voice> feed;       // the Voice to keep topped up
  std::vector<std::pair<std::shared_ptr<Voice>, std::uint64_t>> retired;
  std::uint64_t kicks = 0;  // bumped whenever the feeder has news
  bool stop = false;
  std::uint64_t feeder = 0;  // the id of the feeder in charge
  int threads = 0;           // feeder threads not yet left, the one in charge and any replaced
  bool working = false;      // the feeder in charge is outside the lock, reading or freeing
  std::thread thread;        // the feeder in charge; joined or left behind at the end
  // Render's progress, for freeing replaced Voices; written by the output's thread.
  std::atomic<bool> render_busy{false};
  std::atomic<std::uint64_t> renders_done{0};
};

// An opener thread: takes the newest job, opens it with nothing locked, and hands the Voice to
// the engine (or frees it, when a later open has superseded it or the engine has ended).
void PlayerEngine::Openers::Run(std::shared_ptr<Openers> self) {
  std::unique_lock lock(self->state_mu);
  for (;;) {
    ++self->idle;
    const bool woken = self->work.wait_for(lock, kOpenerIdle,
                                           [&] { return self->job || self->engine == nullptr; });
    --self->idle;
    if (!woken || self->engine == nullptr) break;
    const Job job = std::move(*self->job);
    self->job.reset();
    lock.unlock();
    std::shared_ptr<Voice> voice = self->MakeVoice(job);
    lock.lock();
    if (self->engine != nullptr) voice = self->engine->Install(job.generation, std::move(voice));
    if (voice) {
      lock.unlock();
      voice.reset();
      lock.lock();
    }
  }
  --self->threads;
}

std::shared_ptr<PlayerEngine::Voice> PlayerEngine::Openers::MakeVoice(const Job& job) const {
  try {
    std::unique_ptr<Decoder> decoder = factory->Open(job.path);
    if (!decoder) return nullptr;
    const AudioFormat format = decoder->Format();
    if (format.rate <= 0 || format.channels < 1 || format.channels > 2) return nullptr;
    auto voice = std::make_shared<Voice>(std::move(decoder), job.rate, live);
    voice->start_ms = job.skip_ms;
    voice->SetSkip(MsToFrames(static_cast<std::int64_t>(job.skip_ms), job.rate));
    voice->Prefill(static_cast<std::size_t>(job.rate * kPrefillSeconds));
    return voice;
  } catch (...) {
    return nullptr;  // a decoder that cannot be built is a file that cannot be played
  }
}

PlayerEngine::PlayerEngine(std::unique_ptr<DecoderFactory> factory,
                           std::unique_ptr<AudioOutput> output, Clock clock)
    : clock_(clock != nullptr ? clock : &SteadyNanoseconds),
      openers_(std::make_shared<Openers>()),
      feeding_(std::make_shared<Feeding>()),
      output_(std::move(output)) {
  openers_->factory = std::move(factory);
  openers_->live = live_voices_;
  openers_->engine = this;
  {
    std::lock_guard lock(feeding_->mu);
    if (!StartFeeder()) throw std::runtime_error("no thread for the player's feeder");
  }
  output_->Attach(this);
}

PlayerEngine::~PlayerEngine() {
  {
    std::lock_guard lock(openers_->state_mu);
    openers_->engine = nullptr;  // from here on, an opener frees what it makes
    openers_->job.reset();
  }
  openers_->work.notify_all();
  room_output_.reset();
  output_.reset();  // no Render runs after this
  std::thread feeder;
  std::shared_ptr<Voice> fed;
  std::vector<std::pair<std::shared_ptr<Voice>, std::uint64_t>> retired;
  {
    std::unique_lock lock(feeding_->mu);
    feeding_->stop = true;
    feeding_->wake.notify_all();
    // Every feeder, the one in charge and any replaced one still finishing a step, leaves
    // within moments unless a read holds it.
    const bool left =
        feeding_->finished.wait_for(lock, kFeederExitWait, [&] { return feeding_->threads == 0; });
    feeder = std::move(feeding_->thread);
    if (!left) {
      // Stuck in a read: it leaves when the read returns, and frees what it holds then.
      feeder.detach();
    }
    // No feeder takes a Voice from here now: free them below, with nothing locked.
    fed = std::move(feeding_->feed);
    retired = std::move(feeding_->retired);
  }
  if (feeder.joinable()) feeder.join();
  fed.reset();
  retired.clear();
  current_.store(nullptr);
  loaded_.reset();
}

bool PlayerEngine::StartFeeder() {
  try {
    const std::uint64_t id = feeding_->feeder + 1;
    std::thread thread(&PlayerEngine::FeedLoop, feeding_, id);
    if (feeding_->thread.joinable()) feeding_->thread.detach();  // the one left behind
    feeding_->thread = std::move(thread);
    feeding_->feeder = id;
    ++feeding_->threads;
    feeding_->working = false;
    return true;
  } catch (...) {
    return false;  // no thread to be had: the feeder in charge stays so
  }
}

bool PlayerEngine::TooLate(std::int64_t asked_ns) const {
  return clock_() - asked_ns > std::int64_t{MediaPlayer::kLatePlayLimitMs} * 1'000'000;
}

void PlayerEngine::StartOpen(std::uint64_t skip_ms, std::optional<PlayArgs> play,
                             std::unique_lock<std::mutex>& lock) {
  Publish(nullptr);  // what was loaded stops at once
  pending_ = 0;
  waiting_play_.reset();
  sound_to_come_.store(false);
  if (path_.empty()) return;
  const std::uint64_t generation = ++generation_;
  pending_ = generation;
  pending_skip_ms_ = skip_ms;
  waiting_play_ = play;
  if (play) waiting_since_ns_.store(play->asked_ns);
  sound_to_come_.store(play.has_value());
  rate_ = output_->TakeSampleRate();
  openers_->job = Openers::Job{generation, path_, skip_ms, rate_};
  // Another opener whenever none is idle: the busy ones may be stalled for good.
  if (openers_->idle == 0) {
    try {
      std::thread(&Openers::Run, openers_).detach();
      ++openers_->threads;
    } catch (...) {
      // No thread to be had: the job waits for a busy opener, or fails now if there is none.
      if (openers_->threads == 0) {
        openers_->job.reset();
        Install(generation, nullptr);
        return;
      }
    }
  }
  openers_->work.notify_one();
  openers_->done.wait_for(lock, kOpenWait, [&] { return pending_ != generation; });
}

std::shared_ptr<PlayerEngine::Voice> PlayerEngine::Install(std::uint64_t generation,
                                                           std::shared_ptr<Voice> voice) {
  if (generation != pending_) return voice;  // superseded: the opener frees it
  pending_ = 0;
  Publish(voice);
  if (voice && waiting_play_ && !TooLate(waiting_play_->asked_ns)) StartVoice(*waiting_play_);
  waiting_play_.reset();
  // Cleared after the Voice is published and playing: a Render that finds no sound to come
  // finds the Voice.
  sound_to_come_.store(false);
  openers_->done.notify_all();
  return nullptr;
}

void PlayerEngine::StartVoice(const PlayArgs& args) {
  const int rate = output_->TakeSampleRate();
  std::int64_t limit = -1;
  if (args.to && *args.to >= 0) {
    limit = static_cast<std::int64_t>(
        MsToFrames(std::max<std::int64_t>(*args.to - args.start_ms, 0), rate));
  }
  loaded_->SetLimit(limit);
  loaded_->asked_ns = args.asked_ns;
  loaded_->started = true;
  loaded_->playing.store(true, std::memory_order_release);
  KickFeeder();
}

void PlayerEngine::Publish(std::shared_ptr<Voice> voice) {
  current_.store(voice.get(), std::memory_order_seq_cst);
  // A Render that began before the store may still read the old Voice: the feeder frees it once
  // no Render runs or the count of finished Renders has moved on.
  const std::uint64_t done = feeding_->renders_done.load(std::memory_order_seq_cst);
  std::shared_ptr<Voice> old = std::exchange(loaded_, voice);
  {
    std::lock_guard lock(feeding_->mu);
    // A feeder inside a step now works on another Voice, and may be stuck in its read: the new
    // Voice gets a feeder of its own rather than wait for that read.
    if (voice && feeding_->working) StartFeeder();
    feeding_->feed = std::move(voice);
    if (old) feeding_->retired.emplace_back(std::move(old), done);
    ++feeding_->kicks;
  }
  feeding_->wake.notify_all();
}

void PlayerEngine::Open(const std::string& path) {
  bool was_sounding = false;
  {
    std::unique_lock lock(openers_->state_mu);
    was_sounding = (loaded_ && loaded_->playing.load()) || sound_to_come_.load();
    path_ = path;
    StartOpen(0, std::nullopt, lock);
  }
  MakeRoomOutput();
  if (was_sounding) {
    output_->Signal(AudioOutput::Cue::kStop);
    StopRoom();
  }
}

void PlayerEngine::Play(int from, std::optional<int> to) {
  const PlayArgs args{std::max(from, 0), to, clock_()};
  const auto start = static_cast<std::uint64_t>(args.start_ms);
  // The room drops what it has queued before the new sound can reach it; the new sound's first
  // frames start it (RoomTap::Take).
  if (RoomTap* room = room_.load()) room->Cut(false);
  bool sounds = false;
  {
    std::unique_lock lock(openers_->state_mu);
    if (pending_ != 0 && pending_skip_ms_ == start) {
      // The open under way starts where this play does: it plays as soon as it is done.
      waiting_play_ = args;
      waiting_since_ns_.store(args.asked_ns);
      sound_to_come_.store(true);
    } else if (pending_ != 0 || (loaded_ && (loaded_->started || loaded_->start_ms != start))) {
      // Start over on a fresh decoder: the loaded one has moved on, or starts elsewhere.
      StartOpen(start, args, lock);
    } else if (loaded_) {
      StartVoice(args);
    } else {
      return;  // nothing loaded
    }
    sounds = sound_to_come_.load() || (loaded_ && loaded_->playing.load());
  }
  MakeRoomOutput();
  output_->Signal(sounds ? AudioOutput::Cue::kRestart : AudioOutput::Cue::kStop);
  if (!sounds) StopRoom();
}

void PlayerEngine::Pause() {
  {
    std::lock_guard lock(openers_->state_mu);
    if (waiting_play_) {
      waiting_play_.reset();  // the open goes on, and loads the file without playing it
      sound_to_come_.store(false);
    } else if (loaded_ && loaded_->playing.load()) {
      loaded_->playing.store(false, std::memory_order_release);
    } else {
      return;
    }
  }
  output_->Signal(AudioOutput::Cue::kStop);
  StopRoom();
}

void PlayerEngine::SetVolume(int left, int right) {
  gain_left_.store(LevelToGain(left));
  gain_right_.store(LevelToGain(right));
}

void PlayerEngine::SetRoomOutput(RoomOutputMaker make, bool at_once) {
  room_.store(nullptr);
  if (tap_) {
    tap_->SetOutput(nullptr);
    // A Render that began before may still be starting the old output: it ends first.
    const std::uint64_t done = feeding_->renders_done.load(std::memory_order_seq_cst);
    while (feeding_->render_busy.load(std::memory_order_seq_cst) &&
           feeding_->renders_done.load(std::memory_order_seq_cst) == done) {
      std::this_thread::yield();
    }
  }
  room_output_.reset();  // its thread has ended: nothing reads the tap now
  room_maker_ = std::move(make);
  if (at_once && room_maker_) {
    std::lock_guard lock(openers_->state_mu);
    if (rate_ <= 0) rate_ = output_->TakeSampleRate();
  }
  MakeRoomOutput();
}

void PlayerEngine::SetRoomLevel(int level) {
  room_level_ = LevelToGain(level);
  if (tap_) tap_->gain_.store(room_level_);
}

void PlayerEngine::MakeRoomOutput() {
  if (!room_maker_ || room_output_) return;
  int rate = 0;
  bool sounding = false;
  {
    std::lock_guard lock(openers_->state_mu);
    rate = rate_;
    sounding = sound_to_come_.load() || (loaded_ && loaded_->playing.load());
  }
  if (rate <= 0) return;  // made at the first open, once the speakers' rate is fixed
  std::unique_ptr<AudioOutput> room;
  try {
    room = room_maker_(rate);
  } catch (...) {
    room = nullptr;  // no room output to be had: the speakers play on their own
  }
  if (!room) return;
  if (!tap_) {
    tap_ = std::make_unique<RoomTap>(rate);  // the rate never changes once fixed
    tap_->gain_.store(room_level_);
  }
  tap_->Cut(false);
  room->Attach(tap_.get());
  room_output_ = std::move(room);
  tap_->SetOutput(room_output_.get());
  room_.store(tap_.get());
  // A sound already playing reaches the room from here on.
  if (sounding) room_output_->Signal(AudioOutput::Cue::kRestart);
}

void PlayerEngine::StopRoom() {
  if (!room_output_) return;
  room_.load()->Cut(true);
  room_output_->Signal(AudioOutput::Cue::kStop);
}

AudioSink::Rendered PlayerEngine::Render(float* out, std::size_t frames) {
  Feeding& feeding = *feeding_;
  feeding.render_busy.store(true, std::memory_order_seq_cst);
  // Read before the Voice: once the flag is clear, the Voice it waited for is published.
  const bool to_come = sound_to_come_.load(std::memory_order_seq_cst);
  Voice* voice = current_.load(std::memory_order_seq_cst);
  Rendered result;
  bool new_sound = false;
  if (voice && voice->playing.load(std::memory_order_acquire) &&
      !voice->dropped.load(std::memory_order_relaxed)) {
    if (!voice->sounded && TooLate(voice->asked_ns)) {
      voice->dropped.store(true, std::memory_order_release);  // too late to start: never sounds
    } else {
      result = voice->Consume(out, frames, gain_left_.load(std::memory_order_relaxed),
                              gain_right_.load(std::memory_order_relaxed));
      new_sound = !voice->sounded && result.frames > 0;
      voice->sounded = voice->sounded || result.frames > 0;
    }
  } else if (to_come) {
    // An open still under way: the output keeps going for it, but not past the limit.
    result.more = !TooLate(waiting_since_ns_.load(std::memory_order_relaxed));
  }
  if (RoomTap* room = room_.load(std::memory_order_acquire)) {
    room->Take(out, result.frames, new_sound, result.more);
  }
  feeding.render_busy.store(false, std::memory_order_seq_cst);
  feeding.renders_done.fetch_add(1, std::memory_order_seq_cst);
  return result;
}

void PlayerEngine::KickFeeder() {
  {
    std::lock_guard lock(feeding_->mu);
    ++feeding_->kicks;
  }
  feeding_->wake.notify_all();
}

void PlayerEngine::FeedLoop(std::shared_ptr<Feeding> feeding, std::uint64_t id) {
  Feeding& f = *feeding;
  std::unique_lock lock(f.mu);
  std::uint64_t seen = f.kicks;
  int stalled_wakes = 0;
  while (!f.stop && f.feeder == id) {
    // Free the replaced Voices that no Render can still be reading.
    std::vector<std::shared_ptr<Voice>> freed;
    const bool busy = f.render_busy.load(std::memory_order_seq_cst);
    const std::uint64_t done = f.renders_done.load(std::memory_order_seq_cst);
    std::erase_if(f.retired, [&](auto& entry) {
      if (busy && done <= entry.second) return false;
      freed.push_back(std::move(entry.first));
      return true;
    });
    std::shared_ptr<Voice> voice = f.feed;
    const bool active = voice && voice->Active();
    f.working = true;
    lock.unlock();
    freed.clear();
    bool progress = false;
    if (active) {
      while (voice->FillStep()) progress = true;
    }
    // A ring that stays full has no reader (no audio server, say): poll it less often.
    stalled_wakes = progress ? 0 : stalled_wakes + 1;
    voice.reset();
    lock.lock();
    if (f.feeder != id) break;  // replaced while inside the step: another is in charge
    f.working = false;
    if (f.stop) break;
    // Sleep until kicked; while a sound plays (or a replaced Voice waits to be freed), wake up
    // regularly as well to top up its ring.
    const auto kicked = [&] { return f.stop || f.kicks != seen || f.feeder != id; };
    if (active || !f.retired.empty()) {
      f.wake.wait_for(lock, stalled_wakes > 10 ? kStalledFeedInterval : kFeedInterval, kicked);
    } else {
      f.wake.wait(lock, kicked);
    }
    seen = f.kicks;
  }
  // Whatever it held is freed by now: from here on it touches nothing but this block.
  --f.threads;
  f.finished.notify_all();
}

}  // namespace sb
