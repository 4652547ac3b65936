/*
 * Maps a WAVEFORMATEX, plain or extensible, to a sample kind, checks whether a mix format is
 * usable, and reads frames of any usable kind as interleaved stereo floats; KindOf decides for
 * both UsableMixFormat and the readers.
 */
#include "platform/win32/audio/wave_format.h"

#include <cstdint>
#include <cstring>

namespace sb {

SampleKind KindOf(const WAVEFORMATEX& f) {
  DWORD tag = f.wFormatTag;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    // An extension too short to hold SubFormat is not read.
    if (f.cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return SampleKind::kOther;
    // The sub-formats of plain tags are the tag in the base GUID
    // xxxxxxxx-0000-0010-8000-00AA00389B71.
    const GUID& g = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(f).SubFormat;
    static constexpr unsigned char kBase[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    if (g.Data2 != 0 || g.Data3 != 0x10 || std::memcmp(g.Data4, kBase, 8) != 0) {
      return SampleKind::kOther;
    }
    // Data1 holds the plain tag, so the extensible format is then judged as that tag.
    tag = g.Data1;
  }
  // Float counts only at 32 bits; any other float width falls through to kOther.
  if (tag == WAVE_FORMAT_IEEE_FLOAT && f.wBitsPerSample == 32) return SampleKind::kFloat32;
  if (tag != WAVE_FORMAT_PCM) return SampleKind::kOther;
  switch (f.wBitsPerSample) {
    case 16:
      return SampleKind::kInt16;
    case 24:
      return SampleKind::kInt24;
    case 32:
      return SampleKind::kInt32;
    default:
      return SampleKind::kOther;
  }
}

bool UsableMixFormat(const WAVEFORMATEX& f) {
  // nBlockAlign must be exactly channels times sample bytes: for example, stereo 24-bit needs 2 *
  // 24 / 8 = 6, so a block padded beyond that is refused.
  return KindOf(f) != SampleKind::kOther && f.nChannels >= 1 && f.nSamplesPerSec >= 8000 &&
         f.nSamplesPerSec <= 384000 && f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

namespace {

float Sample(const BYTE* p, SampleKind kind) {
  switch (kind) {
    case SampleKind::kFloat32: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
    case SampleKind::kInt16: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      return static_cast<float>(v) / 32768.0f;
    }
    case SampleKind::kInt24: {
      // The three bytes go to the top of 32 bits so that their sign bit becomes the int's, and
      // dividing by 256 shifts back with the sign kept: bytes 00 00 80 give -8388608, read as
      // -1.0.
      const std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                                       static_cast<std::uint32_t>(p[1]) << 16 |
                                                       static_cast<std::uint32_t>(p[2]) << 24);
      return static_cast<float>(v / 256) / 8388608.0f;
    }
    case SampleKind::kInt32: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<float>(static_cast<double>(v) / 2147483648.0);
    }
    case SampleKind::kOther:
      break;
  }
  return 0.0f;
}

std::size_t BytesOf(SampleKind kind) {
  switch (kind) {
    case SampleKind::kInt16:
      return 2;
    case SampleKind::kInt24:
      return 3;
    case SampleKind::kFloat32:
    case SampleKind::kInt32:
      return 4;
    case SampleKind::kOther:
      break;
  }
  return 0;
}

}  // namespace

void ToStereoFloat(const BYTE* in, std::size_t frames, SampleKind kind, int channels, float* out) {
  const std::size_t bytes = BytesOf(kind);
  // An unknown kind or no channels yields silence rather than reading samples of unknown size.
  if (bytes == 0 || channels < 1) {
    for (std::size_t i = 0; i < 2 * frames; ++i) out[i] = 0.0f;
    return;
  }
  const std::size_t stride = bytes * static_cast<std::size_t>(channels);
  for (std::size_t i = 0; i < frames; ++i) {
    const BYTE* frame = in + i * stride;
    const float left = Sample(frame, kind);
    out[2 * i] = left;
    // Mono is copied to both sides; channels past the second are stepped over by the stride.
    out[2 * i + 1] = channels >= 2 ? Sample(frame + bytes, kind) : left;
  }
}

}  // namespace sb
