#include "board/player/player_engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>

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

std::uint64_t MsToFrames(std::int64_t ms, int rate) {
  return ms <= 0 ? 0 : static_cast<std::uint64_t>(ms) * static_cast<std::uint64_t>(rate) / 1000;
}

}  // namespace

// One opened file on its way to the output: decoder -> resampler -> ring. The producer side
// (FillStep) runs on one thread at a time: Open's thread before the Voice is published, the
// feeder after. The consumer side (Consume) runs on the output's thread.
class PlayerEngine::Voice {
 public:
  Voice(std::unique_ptr<Decoder> decoder, int out_rate, std::atomic<int>& live)
      : decoder_(std::move(decoder)),
        format_(decoder_->Format()),
        resampler_(format_.rate, format_.channels, out_rate),
        ring_(static_cast<std::size_t>(out_rate * kRingSeconds)),
        decoded_(kChunkFrames * static_cast<std::size_t>(format_.channels)),
        pending_(resampler_.MaxOutput(kChunkFrames) * 2),
        live_(live) {
    live_.fetch_add(1);
  }
  ~Voice() { live_.fetch_sub(1); }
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
    return playing.load(std::memory_order_acquire) &&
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

 private:
  bool Flush() {
    if (pending_at_ < pending_count_) {
      pending_at_ += ring_.Write(pending_.data() + 2 * pending_at_, pending_count_ - pending_at_);
    }
    return pending_at_ == pending_count_;
  }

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
  std::atomic<int>& live_;
};

PlayerEngine::PlayerEngine(std::unique_ptr<DecoderFactory> factory,
                           std::unique_ptr<AudioOutput> output)
    : factory_(std::move(factory)), output_(std::move(output)) {
  feeder_ = std::thread([this] { FeedLoop(); });
  output_->Attach(this);
}

PlayerEngine::~PlayerEngine() {
  output_.reset();  // no Render runs after this
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  feeder_.join();
  current_.store(nullptr);
}

std::shared_ptr<PlayerEngine::Voice> PlayerEngine::MakeVoice(std::uint64_t skip_frames) {
  if (path_.empty()) return nullptr;
  std::unique_ptr<Decoder> decoder;
  try {
    decoder = factory_->Open(path_);
  } catch (...) {
    return nullptr;  // a decoder that cannot be built is a file that cannot be played
  }
  if (!decoder) return nullptr;
  const AudioFormat format = decoder->Format();
  if (format.rate <= 0 || format.channels < 1 || format.channels > 2) return nullptr;
  const int rate = output_->SampleRate();
  auto voice = std::make_shared<Voice>(std::move(decoder), rate, live_voices_);
  voice->SetSkip(skip_frames);
  voice->Prefill(static_cast<std::size_t>(rate * kPrefillSeconds));
  return voice;
}

void PlayerEngine::Publish(std::shared_ptr<Voice> voice) {
  current_.store(voice.get(), std::memory_order_seq_cst);
  // A Render that began before the store may still read the old Voice: if one is running, keep
  // the old Voice until the count of finished Renders has moved on.
  const bool busy = render_busy_.load(std::memory_order_seq_cst);
  const std::uint64_t done = renders_done_.load(std::memory_order_seq_cst);
  std::shared_ptr<Voice> old = std::exchange(loaded_, voice);
  {
    std::lock_guard lock(mu_);
    feed_ = std::move(voice);
    if (old && busy) retired_.emplace_back(std::move(old), done);
    ++kicks_;
  }
  wake_.notify_one();
  // Otherwise `old` is freed here (or by the feeder if it is still decoding it).
}

void PlayerEngine::Open(const std::string& path) {
  const bool was_sounding = loaded_ && loaded_->playing.load();
  path_ = path;
  Publish(MakeVoice(0));
  if (was_sounding) output_->Signal(AudioOutput::Cue::kStop);
}

void PlayerEngine::Play(int from, std::optional<int> to) {
  if (!loaded_) return;
  const int rate = output_->SampleRate();
  const std::int64_t start_ms = std::max(from, 0);
  if (loaded_->started || start_ms > 0) {
    // Start over on a fresh decoder: the loaded one has moved on, or must skip ahead.
    Publish(MakeVoice(MsToFrames(start_ms, rate)));
    if (!loaded_) {
      output_->Signal(AudioOutput::Cue::kStop);
      return;
    }
  }
  std::int64_t limit = -1;
  if (to && *to >= 0) {
    limit = static_cast<std::int64_t>(MsToFrames(std::max<std::int64_t>(*to - start_ms, 0), rate));
  }
  loaded_->SetLimit(limit);
  loaded_->started = true;
  loaded_->playing.store(true, std::memory_order_release);
  KickFeeder();
  output_->Signal(AudioOutput::Cue::kRestart);
}

void PlayerEngine::Pause() {
  if (!loaded_ || !loaded_->playing.load()) return;
  loaded_->playing.store(false, std::memory_order_release);
  output_->Signal(AudioOutput::Cue::kStop);
}

void PlayerEngine::SetVolume(int left, int right) {
  gain_left_.store(LevelToGain(left));
  gain_right_.store(LevelToGain(right));
}

AudioSink::Rendered PlayerEngine::Render(float* out, std::size_t frames) {
  render_busy_.store(true, std::memory_order_seq_cst);
  Voice* voice = current_.load(std::memory_order_seq_cst);
  Rendered result;
  if (voice && voice->playing.load(std::memory_order_acquire)) {
    result = voice->Consume(out, frames, gain_left_.load(std::memory_order_relaxed),
                            gain_right_.load(std::memory_order_relaxed));
  }
  render_busy_.store(false, std::memory_order_seq_cst);
  renders_done_.fetch_add(1, std::memory_order_seq_cst);
  return result;
}

void PlayerEngine::KickFeeder() {
  {
    std::lock_guard lock(mu_);
    ++kicks_;
  }
  wake_.notify_one();
}

void PlayerEngine::FeedLoop() {
  std::unique_lock lock(mu_);
  std::uint64_t seen = kicks_;
  int stalled_wakes = 0;
  while (!stop_) {
    // Free the replaced Voices that no Render can still be reading.
    std::vector<std::shared_ptr<Voice>> freed;
    const bool busy = render_busy_.load(std::memory_order_seq_cst);
    const std::uint64_t done = renders_done_.load(std::memory_order_seq_cst);
    std::erase_if(retired_, [&](auto& entry) {
      if (busy && done <= entry.second) return false;
      freed.push_back(std::move(entry.first));
      return true;
    });
    std::shared_ptr<Voice> voice = feed_;
    const bool active = voice && voice->Active();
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
    if (stop_) break;
    // Sleep until kicked; while a sound plays (or a replaced Voice waits to be freed), wake up
    // regularly as well to top up its ring.
    const auto kicked = [&] { return stop_ || kicks_ != seen; };
    if (active || !retired_.empty()) {
      wake_.wait_for(lock, stalled_wakes > 10 ? kStalledFeedInterval : kFeedInterval, kicked);
    } else {
      wake_.wait(lock, kicked);
    }
    seen = kicks_;
  }
}

}  // namespace sb
