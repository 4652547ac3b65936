// MP3 through the Audio Compression Manager's MPEG layer III codec, fed a couple of whole frames
// at a time (the portable frame reader cuts them out); WAV through the portable decoder. Files
// are sniffed, not judged by their names, and only disk files are read.
//
// Opening an ACM stream costs milliseconds, so streams are kept between files: a decoder takes
// an idle stream of its input format, with its prepared buffers, and gives it back when it ends;
// its first conversion tells the codec to start afresh.
// ACM: https://learn.microsoft.com/windows/win32/multimedia/audio-compression-manager
#include <windows.h>
// windows.h first
#include <mmreg.h>
#include <mmsystem.h>
#include <msacm.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/encoding.h"
#include "board/player/backend.h"
#include "board/player/sound_file.h"
#include "platform/win32/audio/disk_file.h"

namespace sb {
namespace {

constexpr std::size_t kSourceBytes = 16 * 1024;  // a few frames of the largest kind
constexpr std::size_t kPcmBytes = 64 * 1024;     // what a conversion of kSourceBytes can make
constexpr std::size_t kConvertFrames = 2;        // MP3 frames fed to one conversion
constexpr std::size_t kIdleStreams = 4;          // idle streams kept, of all formats together

// One ACM stream with its prepared header and buffers.
struct AcmStream {
  std::string format;  // the input format's bytes: the pool's key
  HACMSTREAM handle = nullptr;
  ACMSTREAMHEADER header{};
  std::vector<BYTE> source = std::vector<BYTE>(kSourceBytes);
  std::vector<std::int16_t> pcm = std::vector<std::int16_t>(kPcmBytes / 2);

  AcmStream() = default;
  AcmStream(const AcmStream&) = delete;
  AcmStream& operator=(const AcmStream&) = delete;
  ~AcmStream() {
    if (handle == nullptr) return;
    if (header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) {
      header.cbSrcLength = static_cast<DWORD>(source.size());
      header.cbDstLength = static_cast<DWORD>(pcm.size() * 2);
      acmStreamUnprepareHeader(handle, &header, 0);
    }
    acmStreamClose(handle, 0);
  }
};

// The codec's input format for frames of this kind (`mpeg1`: MPEG-1, else MPEG-2 or 2.5).
MPEGLAYER3WAVEFORMAT AcmFormat(int channels, int rate, int bitrate_kbps, bool mpeg1) {
  MPEGLAYER3WAVEFORMAT mp3{};
  mp3.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  mp3.wfx.nChannels = static_cast<WORD>(channels);
  mp3.wfx.nSamplesPerSec = static_cast<DWORD>(rate);
  mp3.wfx.nAvgBytesPerSec = static_cast<DWORD>(bitrate_kbps * 1000 / 8);
  mp3.wfx.nBlockAlign = 1;
  mp3.wfx.wBitsPerSample = 0;
  mp3.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
  mp3.wID = MPEGLAYER3_ID_MPEG;
  mp3.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
  mp3.nBlockSize = static_cast<WORD>((mpeg1 ? 144 : 72) * bitrate_kbps * 1000 / rate);
  mp3.nFramesPerBlock = 1;
  mp3.nCodecDelay = 0;
  return mp3;
}

class AcmStreamPool {
 public:
  // An idle stream for `mp3` to 16-bit PCM, or a new one; nullptr when the codec refuses it.
  std::unique_ptr<AcmStream> Take(const MPEGLAYER3WAVEFORMAT& mp3) {
    const std::string key(reinterpret_cast<const char*>(&mp3), sizeof mp3);
    {
      std::lock_guard lock(mu_);
      for (auto it = idle_.begin(); it != idle_.end(); ++it) {
        if ((*it)->format == key) {
          std::unique_ptr<AcmStream> stream = std::move(*it);
          idle_.erase(it);
          return stream;
        }
      }
    }
    auto stream = std::make_unique<AcmStream>();
    stream->format = key;
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = mp3.wfx.nChannels;
    pcm.nSamplesPerSec = mp3.wfx.nSamplesPerSec;
    pcm.wBitsPerSample = 16;
    pcm.nBlockAlign = static_cast<WORD>(2 * pcm.nChannels);
    pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
    // https://learn.microsoft.com/windows/win32/api/msacm/nf-msacm-acmstreamopen
    MPEGLAYER3WAVEFORMAT in = mp3;
    if (acmStreamOpen(&stream->handle, nullptr, &in.wfx, &pcm, nullptr, 0, 0, 0) != 0) {
      stream->handle = nullptr;
      return nullptr;
    }
    ACMSTREAMHEADER& h = stream->header;
    h.cbStruct = sizeof h;
    h.pbSrc = stream->source.data();
    h.cbSrcLength = static_cast<DWORD>(stream->source.size());
    h.pbDst = reinterpret_cast<LPBYTE>(stream->pcm.data());
    h.cbDstLength = static_cast<DWORD>(stream->pcm.size() * 2);
    if (acmStreamPrepareHeader(stream->handle, &h, 0) != 0) return nullptr;
    return stream;
  }

  void Give(std::unique_ptr<AcmStream> stream) {
    std::unique_ptr<AcmStream> dropped;
    std::lock_guard lock(mu_);
    idle_.push_back(std::move(stream));
    if (idle_.size() > kIdleStreams) {
      dropped = std::move(idle_.front());
      idle_.erase(idle_.begin());
    }
  }

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<AcmStream>> idle_;  // oldest first
};

class AcmMp3Decoder : public Decoder {
 public:
  static std::unique_ptr<Decoder> Open(std::unique_ptr<Mp3FrameReader> frames,
                                       std::shared_ptr<AcmStreamPool> pool) {
    const Mp3Header& h = frames->First();
    std::unique_ptr<AcmStream> stream =
        pool->Take(AcmFormat(h.channels, h.rate, h.bitrate_kbps, h.version == 10));
    if (!stream) return nullptr;
    // The codec keeps the encoder's lead-in and adds its own delay; drop both, as a gapless
    // decoder does, so the sound starts at once.
    const std::size_t lead_in =
        frames->EncoderDelay() ? static_cast<std::size_t>(*frames->EncoderDelay()) + 529 : 0;
    const std::size_t step_bytes = kConvertFrames * static_cast<std::size_t>(h.frame_bytes);
    return std::unique_ptr<Decoder>(new AcmMp3Decoder(std::move(frames), std::move(pool),
                                                      std::move(stream), h, lead_in, step_bytes));
  }

  ~AcmMp3Decoder() override { pool_->Give(std::move(stream_)); }

  AudioFormat Format() const override { return {rate_, channels_}; }

  std::size_t Read(float* out, std::size_t frames) override {
    std::size_t done = 0;
    const std::size_t width = static_cast<std::size_t>(channels_);
    const std::int16_t* pcm = stream_->pcm.data();
    while (done < frames) {
      if (pcm_at_ < pcm_count_) {
        const std::size_t n = std::min(frames - done, (pcm_count_ - pcm_at_) / width);
        for (std::size_t i = 0; i < n * width; ++i) {
          out[done * width + i] = static_cast<float>(pcm[pcm_at_ + i]) / 32768.0f;
        }
        pcm_at_ += n * width;
        done += n;
        continue;
      }
      if (!Convert()) break;
    }
    return done;
  }

 private:
  AcmMp3Decoder(std::unique_ptr<Mp3FrameReader> frames, std::shared_ptr<AcmStreamPool> pool,
                std::unique_ptr<AcmStream> stream, const Mp3Header& h, std::size_t lead_in,
                std::size_t step_bytes)
      : frames_(std::move(frames)),
        pool_(std::move(pool)),
        stream_(std::move(stream)),
        rate_(h.rate),
        channels_(h.channels),
        step_bytes_(std::clamp<std::size_t>(step_bytes, 1, kSourceBytes)),
        skip_frames_(lead_in) {}

  // Decodes the next frames into the stream's PCM buffer; false at the end.
  bool Convert() {
    std::vector<BYTE>& source = stream_->source;
    ACMSTREAMHEADER& header = stream_->header;
    std::size_t want = step_bytes_;
    for (int attempt = 0; attempt < 64 && !ended_; ++attempt, want += step_bytes_) {
      // Top the source up with whole frames, a couple of frames' worth: the sound is decoded in
      // small steps, as the player asks for it. A codec that made nothing of them gets more.
      while (!input_done_ && source_used_ < want) {
        if (pending_frame_.empty() && !frames_->Next(pending_frame_)) {
          input_done_ = true;
          break;
        }
        if (source_used_ + pending_frame_.size() > source.size()) break;
        std::memcpy(source.data() + source_used_, pending_frame_.data(), pending_frame_.size());
        source_used_ += pending_frame_.size();
        pending_frame_.clear();
      }
      header.cbSrcLength = static_cast<DWORD>(source_used_);
      header.cbDstLength = static_cast<DWORD>(stream_->pcm.size() * 2);
      header.cbSrcLengthUsed = 0;
      header.cbDstLengthUsed = 0;
      DWORD flags = input_done_ ? ACM_STREAMCONVERTF_END : ACM_STREAMCONVERTF_BLOCKALIGN;
      // A stream that decoded another file before starts afresh.
      if (first_) flags |= ACM_STREAMCONVERTF_START;
      first_ = false;
      // https://learn.microsoft.com/windows/win32/api/msacm/nf-msacm-acmstreamconvert
      if (acmStreamConvert(stream_->handle, &header, flags) != 0) {
        ended_ = true;
        break;
      }
      const std::size_t used = std::min<std::size_t>(header.cbSrcLengthUsed, source_used_);
      std::memmove(source.data(), source.data() + used, source_used_ - used);
      source_used_ -= used;
      pcm_count_ = header.cbDstLengthUsed / 2;
      pcm_count_ -= pcm_count_ % static_cast<std::size_t>(channels_);
      // Drop the lead-in.
      const std::size_t drop =
          std::min(skip_frames_ * static_cast<std::size_t>(channels_), pcm_count_);
      pcm_at_ = drop;
      skip_frames_ -= drop / static_cast<std::size_t>(channels_);
      if (pcm_count_ > pcm_at_) return true;
      if (input_done_ && (used == 0 || source_used_ == 0)) ended_ = true;
    }
    ended_ = true;
    return false;
  }

  std::unique_ptr<Mp3FrameReader> frames_;
  std::shared_ptr<AcmStreamPool> pool_;
  std::unique_ptr<AcmStream> stream_;
  int rate_;
  int channels_;
  std::size_t step_bytes_;
  std::size_t source_used_ = 0;
  std::vector<unsigned char> pending_frame_;
  std::size_t pcm_at_ = 0;
  std::size_t pcm_count_ = 0;
  std::size_t skip_frames_ = 0;
  bool first_ = true;
  bool input_done_ = false;
  bool ended_ = false;
};

class Win32DecoderFactory : public DecoderFactory {
 public:
  // The first stream loads the codec (and, where it is loaded at first use, the ACM itself):
  // tens of milliseconds that the first sound would otherwise wait for. A stream of the common
  // format is made beside the window instead, and waits in the pool.
  Win32DecoderFactory()
      : warm_([pool = pool_] {
          // MPEG-1, 44.1 kHz, stereo, 128 kbit/s: the most common kind of sound effect.
          if (auto stream = pool->Take(AcmFormat(2, 44100, 128, true))) {
            pool->Give(std::move(stream));
          }
        }) {}
  ~Win32DecoderFactory() override { warm_.join(); }
  Win32DecoderFactory(const Win32DecoderFactory&) = delete;
  Win32DecoderFactory& operator=(const Win32DecoderFactory&) = delete;

  std::unique_ptr<Decoder> Open(const std::string& path) override {
    auto reader = OpenDiskFile(path);
    if (!reader) return nullptr;
    return OpenSoundByContent(std::move(reader), [this](std::unique_ptr<Mp3FrameReader> frames) {
      return AcmMp3Decoder::Open(std::move(frames), pool_);
    });
  }

 private:
  std::shared_ptr<AcmStreamPool> pool_ = std::make_shared<AcmStreamPool>();
  std::thread warm_;
};

}  // namespace

std::unique_ptr<DecoderFactory> CreateDecoderFactory() {
  return std::make_unique<Win32DecoderFactory>();
}

}  // namespace sb
