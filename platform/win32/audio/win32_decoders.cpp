// MP3 through the Audio Compression Manager's MPEG layer III codec, fed one whole frame at a
// time (the portable frame reader cuts them out); WAV through the portable decoder. Files are
// sniffed, not judged by their names.
// ACM: https://learn.microsoft.com/windows/win32/multimedia/audio-compression-manager
#include <windows.h>
// windows.h first
#include <mmreg.h>
#include <mmsystem.h>
#include <msacm.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/encoding.h"
#include "board/player/backend.h"
#include "board/player/sound_file.h"

namespace sb {
namespace {

constexpr std::size_t kSourceBytes = 16 * 1024;  // a few frames of the largest kind
constexpr std::size_t kPcmBytes = 256 * 1024;

class AcmMp3Decoder : public Decoder {
 public:
  static std::unique_ptr<Decoder> Open(std::unique_ptr<Mp3FrameReader> frames) {
    const Mp3Header& h = frames->First();
    MPEGLAYER3WAVEFORMAT mp3{};
    mp3.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    mp3.wfx.nChannels = static_cast<WORD>(h.channels);
    mp3.wfx.nSamplesPerSec = static_cast<DWORD>(h.rate);
    mp3.wfx.nAvgBytesPerSec = static_cast<DWORD>(h.bitrate_kbps * 1000 / 8);
    mp3.wfx.nBlockAlign = 1;
    mp3.wfx.wBitsPerSample = 0;
    mp3.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    mp3.wID = MPEGLAYER3_ID_MPEG;
    mp3.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
    mp3.nBlockSize =
        static_cast<WORD>((h.version == 10 ? 144 : 72) * h.bitrate_kbps * 1000 / h.rate);
    mp3.nFramesPerBlock = 1;
    mp3.nCodecDelay = 0;
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = static_cast<WORD>(h.channels);
    pcm.nSamplesPerSec = static_cast<DWORD>(h.rate);
    pcm.wBitsPerSample = 16;
    pcm.nBlockAlign = static_cast<WORD>(2 * h.channels);
    pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
    HACMSTREAM stream = nullptr;
    // https://learn.microsoft.com/windows/win32/api/msacm/nf-msacm-acmstreamopen
    if (acmStreamOpen(&stream, nullptr, &mp3.wfx, &pcm, nullptr, 0, 0, 0) != 0) return nullptr;
    // The codec keeps the encoder's lead-in and adds its own delay; drop both, as a gapless
    // decoder does, so the sound starts at once.
    const std::size_t lead_in =
        frames->EncoderDelay() ? static_cast<std::size_t>(*frames->EncoderDelay()) + 529 : 0;
    std::unique_ptr<AcmMp3Decoder> d(new AcmMp3Decoder(std::move(frames), stream, h));
    d->skip_frames_ = lead_in;
    if (!d->prepared_) return nullptr;
    return d;
  }

  ~AcmMp3Decoder() override {
    if (prepared_) acmStreamUnprepareHeader(stream_, &header_, 0);
    acmStreamClose(stream_, 0);
  }

  AudioFormat Format() const override { return {rate_, channels_}; }

  std::size_t Read(float* out, std::size_t frames) override {
    std::size_t done = 0;
    const std::size_t width = static_cast<std::size_t>(channels_);
    while (done < frames) {
      if (pcm_at_ < pcm_count_) {
        const std::size_t n = std::min(frames - done, (pcm_count_ - pcm_at_) / width);
        for (std::size_t i = 0; i < n * width; ++i) {
          out[done * width + i] = static_cast<float>(pcm_[pcm_at_ + i]) / 32768.0f;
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
  AcmMp3Decoder(std::unique_ptr<Mp3FrameReader> frames, HACMSTREAM stream, const Mp3Header& h)
      : frames_(std::move(frames)),
        stream_(stream),
        rate_(h.rate),
        channels_(h.channels),
        source_(kSourceBytes),
        pcm_(kPcmBytes / 2) {
    header_.cbStruct = sizeof header_;
    header_.pbSrc = source_.data();
    header_.cbSrcLength = static_cast<DWORD>(source_.size());
    header_.pbDst = reinterpret_cast<LPBYTE>(pcm_.data());
    header_.cbDstLength = static_cast<DWORD>(pcm_.size() * 2);
    prepared_ = acmStreamPrepareHeader(stream_, &header_, 0) == 0;
  }

  // Decodes the next frames into pcm_; false at the end.
  bool Convert() {
    for (int attempt = 0; attempt < 64 && !ended_; ++attempt) {
      // Top the source up with whole frames.
      while (!input_done_) {
        if (pending_frame_.empty() && !frames_->Next(pending_frame_)) {
          input_done_ = true;
          break;
        }
        if (source_used_ + pending_frame_.size() > source_.size()) break;
        std::memcpy(source_.data() + source_used_, pending_frame_.data(), pending_frame_.size());
        source_used_ += pending_frame_.size();
        pending_frame_.clear();
      }
      header_.cbSrcLength = static_cast<DWORD>(source_used_);
      header_.cbDstLength = static_cast<DWORD>(pcm_.size() * 2);
      header_.cbSrcLengthUsed = 0;
      header_.cbDstLengthUsed = 0;
      const DWORD flags = input_done_ ? ACM_STREAMCONVERTF_END : ACM_STREAMCONVERTF_BLOCKALIGN;
      // https://learn.microsoft.com/windows/win32/api/msacm/nf-msacm-acmstreamconvert
      if (acmStreamConvert(stream_, &header_, flags) != 0) {
        ended_ = true;
        break;
      }
      const std::size_t used = std::min<std::size_t>(header_.cbSrcLengthUsed, source_used_);
      std::memmove(source_.data(), source_.data() + used, source_used_ - used);
      source_used_ -= used;
      pcm_at_ = 0;
      pcm_count_ = header_.cbDstLengthUsed / 2;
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
  HACMSTREAM stream_;
  ACMSTREAMHEADER header_{};
  bool prepared_ = false;
  int rate_;
  int channels_;
  std::vector<BYTE> source_;
  std::size_t source_used_ = 0;
  std::vector<unsigned char> pending_frame_;
  std::vector<std::int16_t> pcm_;
  std::size_t pcm_at_ = 0;
  std::size_t pcm_count_ = 0;
  std::size_t skip_frames_ = 0;
  bool input_done_ = false;
  bool ended_ = false;
};

class Win32DecoderFactory : public DecoderFactory {
 public:
  std::unique_ptr<Decoder> Open(const std::string& path) override {
    if (path.empty()) return nullptr;
    const std::u16string utf16 = GbkToUtf16(path);
    const std::wstring wide(utf16.begin(), utf16.end());
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return nullptr;
    }
    std::FILE* file = _wfopen(wide.c_str(), L"rb");
    if (file == nullptr) return nullptr;
    struct _stat64 st {};
    if (_fstat64(_fileno(file), &st) != 0) {
      std::fclose(file);
      return nullptr;
    }
    return OpenSoundByContent(
        std::make_unique<StdioReader>(file, static_cast<std::uint64_t>(st.st_size)),
        [](std::unique_ptr<Mp3FrameReader> frames) {
          return AcmMp3Decoder::Open(std::move(frames));
        });
  }
};

}  // namespace

std::unique_ptr<DecoderFactory> CreateDecoderFactory() {
  return std::make_unique<Win32DecoderFactory>();
}

}  // namespace sb
