// The portable decoders and the resampler, on bytes built in memory and small MP3 fixtures.
#include <gtest/gtest.h>

#include <random>

#include "board/player/mp3_frames.h"
#include "board/player/resampler.h"
#include "board/player/wav_decoder.h"
#include "tests/player/support.h"

namespace sb::testing {
namespace {

// Wraps the bytes in a MemoryReader and opens them as WAV; the tests below read a null result as
// "rejected".
std::unique_ptr<Decoder> OpenWavBytes(std::string bytes) {
  return OpenWavDecoder(std::make_unique<MemoryReader>(std::move(bytes)));
}

// Reads blocks of up to 300 frames until Read returns 0. Read counts frames, not floats, so n *
// channels samples are kept: a stereo block of 300 frames is 600 floats.
std::vector<float> DecodeAll(Decoder& d) {
  std::vector<float> all;
  std::vector<float> block(300 * static_cast<std::size_t>(d.Format().channels));
  while (std::size_t n = d.Read(block.data(), 300)) {
    all.insert(all.end(), block.begin(),
               block.begin() + static_cast<std::ptrdiff_t>(n * d.Format().channels));
  }
  return all;
}

TEST(WavDecoderTest, DecodesEveryStoredFormat) {
  struct Row {
    WavFormat format;
    double tolerance;
  };
  // The fields are rate, channels, bits, float and extensible. Each tolerance fits its sample
  // size: 8-bit samples get 1/100, 16-bit get 1e-4, and 24/32-bit integers get 1e-6.
  const Row rows[] = {
      {{8000, 1, 8, false, false}, 1.0 / 100}, {{11025, 2, 8, false, false}, 1.0 / 100},
      {{22050, 1, 16, false, false}, 1e-4},    {{44100, 2, 16, false, false}, 1e-4},
      {{48000, 2, 24, false, false}, 1e-6},    {{96000, 1, 32, false, false}, 1e-6},
      {{44100, 2, 32, true, false}, 1e-7},     {{32000, 1, 64, true, false}, 1e-7},
      {{48000, 2, 24, false, true}, 1e-6},     {{44100, 2, 32, true, true}, 1e-7},
  };
  for (const Row& row : rows) {
    const WavFormat& s = row.format;
    SCOPED_TRACE(std::to_string(s.rate) + " Hz, " + std::to_string(s.channels) + " ch, " +
                 std::to_string(s.bits) + (s.is_float ? " float" : " int") +
                 (s.extensible ? " extensible" : ""));
    // 0.1 s of a 440 Hz tone. Its interleaved samples are what the decoded floats must match,
    // count for count.
    const std::vector<double> samples = Sine(440, s.rate, s.channels, 0.1, 0.8);
    auto d = OpenWavBytes(MakeWav(s, samples));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Format().rate, s.rate);
    EXPECT_EQ(d->Format().channels, s.channels);
    const std::vector<float> got = DecodeAll(*d);
    ASSERT_EQ(got.size(), samples.size());
    // Every 37th sample is checked, which is enough to catch wrong byte order, sign or scaling in
    // any channel.
    for (std::size_t i = 0; i < got.size(); i += 37) EXPECT_NEAR(got[i], samples[i], row.tolerance);
  }
}

TEST(WavDecoderTest, HeadersThatLieAboutSizesPlayWhatTheFileHolds) {
  const WavFormat format{22050, 1, 16, false, false};
  const std::vector<double> samples = Sine(440, format.rate, 1, 0.05);
  struct Row {
    const char* name;
    std::optional<std::uint32_t> data_size;
    std::string extra_chunk;
  };
  // data_size overrides the size written in the data chunk, and extra_chunk is put into the file
  // ahead of fmt. A false size must neither read past the end nor drop samples that are there.
  const Row rows[] = {
      {"data size past the end", 0x7FFFFFF0u, ""},
      {"data size 0xFFFFFFFF, as streaming writers leave it", 0xFFFFFFFFu, ""},
      {"data size 0", 0u, ""},
      {"odd data size", 101u, ""},
      {"unknown chunk of odd size before fmt", std::nullopt,
       std::string("LIST\x03\0\0\0abc\0", 12)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto d = OpenWavBytes(MakeWav(format, samples, row.data_size, row.extra_chunk));
    ASSERT_NE(d, nullptr);
    const std::vector<float> got = DecodeAll(*d);
    // With 16-bit mono, 101 bytes hold 50 whole samples and the odd byte is dropped. Every other
    // row must yield the full tone, even a declared size of 0.
    const std::size_t expected = row.data_size == 101u ? 50 : samples.size();
    EXPECT_EQ(got.size(), expected);
  }
}

TEST(WavDecoderTest, RejectsWhatItCannotPlay) {
  const WavFormat ok{22050, 1, 16, false, false};
  const std::string good = MakeWav(ok, Sine(440, 22050, 1, 0.01));
  auto with_byte = [&](std::size_t at, char v) {
    std::string s = good;
    s[at] = v;
    return s;
  };
  // The fixed seed makes the noise the same on every run.
  std::mt19937 rng(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  // Single bytes are changed at fixed offsets of the 44-byte canonical header: 20 is the format
  // tag, 22 the channel count, 24..27 the rate and 34 the bits per sample.
  const std::pair<const char*, std::string> rows[] = {
      {"empty", ""},
      {"random bytes", noise},
      {"random bytes behind a RIFF WAVE head", std::string("RIFF\x10\0\0\0WAVE", 12) + noise},
      {"cut inside the header", good.substr(0, 30)},
      {"header only, no samples", good.substr(0, 44)},
      {"zero channels", with_byte(22, 0)},
      {"three channels", with_byte(22, 3)},
      {"12-bit samples", with_byte(34, 12)},
      {"compressed format tag", with_byte(20, 2)},
      {"zero rate", with_byte(24, 0).replace(25, 3, std::string(3, '\0'))},
      {"no fmt chunk",
       std::string("RIFF\x0c\0\0\0WAVEdata\x00\x00\x00\x00", 20) + std::string(8, '\x11')},
  };
  for (const auto& [name, bytes] : rows) {
    SCOPED_TRACE(name);
    auto d = OpenWavBytes(bytes);
    // Reports how much an accepted file decodes, instead of a bare failed assertion.
    if (d != nullptr) ADD_FAILURE() << "opened; decodes " << DecodeAll(*d).size() << " samples";
  }
}

// A RIFF head and then `size` zero bytes, made up on the fly; counts what is read.
class ZerosReader : public ByteReader {
 public:
  // The stream is the 12 head bytes followed by zeros, for a total of left_ bytes. Past "WAVE" the
  // zeros read as chunks with zero id and zero size, 8 bytes each, with no end in sight.
  explicit ZerosReader(std::uint64_t size, std::uint64_t* read)
      : left_(size + sizeof kHead), read_(read) {}
  // Hands out at most left_ bytes and adds each read to *read_, so the test can see how far the
  // header walk went.
  std::size_t Read(void* into, std::size_t size) override {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
    auto* out = static_cast<char*>(into);
    for (std::size_t i = 0; i < n; ++i) out[i] = at_ + i < 12 ? kHead[at_ + i] : '\0';
    at_ += n;
    left_ -= n;
    *read_ += n;
    return n;
  }
  // Reports the full length as known, so the decoder cannot tell the endless zeros from real data
  // by size.
  std::optional<std::uint64_t> Remaining() const override { return left_; }

 private:
  static constexpr char kHead[13] = "RIFF\xf0\xff\xff\xffWAVE";
  std::uint64_t at_ = 0;
  std::uint64_t left_;
  std::uint64_t* read_;
};

TEST(WavDecoderTest, GivesUpOnAHeaderOfEndlessEmptyChunksAfterAFewBytes) {
  std::uint64_t read = 0;
  // 2ULL << 30 is 2 GiB of zeros. The decoder has to give up after reading fewer than 4096 bytes.
  EXPECT_EQ(OpenWavDecoder(std::make_unique<ZerosReader>(2ULL << 30, &read)), nullptr);
  EXPECT_LT(read, 4096u) << "the header walk read through the file";
  // A file with many (but a sane number of) chunks before its sound still plays.
  std::string chunks;
  // 40 chunks of 12 bytes (an 8-byte head and 4 data bytes), 480 bytes in all. That must stay
  // under the limit: 0.01 s at 8000 Hz is 80 samples.
  for (int i = 0; i < 40; ++i) chunks += std::string("JUNK\x04\0\0\0abcd", 12);
  auto d = OpenWavBytes(
      MakeWav({8000, 1, 16, false, false}, Sine(440, 8000, 1, 0.01), std::nullopt, chunks));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(DecodeAll(*d).size(), 80u);
}

TEST(ResamplerTest, KeepsPitchAndLengthAcrossRates) {
  // The rows cover upsampling, downsampling and equal rates.
  const std::pair<int, int> rows[] = {{22050, 48000}, {44100, 48000}, {48000, 44100},
                                      {11025, 44100}, {96000, 48000}, {48000, 48000}};
  for (const auto& [in_rate, out_rate] : rows) {
    for (const int channels : {1, 2}) {
      SCOPED_TRACE(std::to_string(in_rate) + " -> " + std::to_string(out_rate) + ", " +
                   std::to_string(channels) + " ch");
      const std::vector<double> tone = Sine(1000, in_rate, channels, 0.5);
      std::vector<float> in(tone.begin(), tone.end());
      Resampler r(in_rate, channels, out_rate);
      std::vector<float> out;
      // Odd block sizes, so the state carried between blocks is exercised.
      const std::size_t frames = in.size() / static_cast<std::size_t>(channels);
      for (std::size_t at = 0; at < frames;) {
        const std::size_t n = std::min<std::size_t>(frames - at, 333);
        // The test reads the output as interleaved two-channel frames whatever the input's channel
        // count. So room is MaxOutput(n) * 2 floats, got counts frames, and mono input must come
        // out the same on both channels.
        std::vector<float> block(r.MaxOutput(n) * 2);
        const std::size_t got =
            r.Process(in.data() + at * static_cast<std::size_t>(channels), n, block.data());
        ASSERT_LE(got, r.MaxOutput(n));
        out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * got));
        at += n;
      }
      // The last input frame waits for a successor that never comes: up to one input frame short.
      EXPECT_NEAR(static_cast<double>(out.size() / 2), out_rate * 0.5, out_rate / in_rate + 2.0);
      // Pitch must stay within 1 Hz of 1000, and interpolation must never push the peak above 0.5.
      EXPECT_NEAR(ToneFrequency(Channel(out, 0), out_rate), 1000.0, 1.0);
      EXPECT_EQ(Channel(out, 0), Channel(out, 1));
      EXPECT_LE(Peak(out), 0.5f + 1e-6f);
    }
  }
}

std::string Fixture(const std::string& name) {
  // SB_PLAYER_DATA names the fixture folder. Callers check that the result is not empty before
  // using it.
  return ReadFile(std::string(SB_PLAYER_DATA "/") + name);
}

std::unique_ptr<Mp3FrameReader> OpenMp3Bytes(std::string bytes) {
  return Mp3FrameReader::Open(std::make_unique<MemoryReader>(std::move(bytes)));
}

TEST(Mp3FrameReaderTest, FindsTheFramesOfEveryMpegVersion) {
  struct Row {
    const char* file;
    int version;
    int rate;
    int channels;
  };
  // version is the MPEG version times ten: 10 is MPEG-1, 20 is MPEG-2 and 25 is MPEG-2.5.
  const Row rows[] = {{"mpeg1_cbr_440.mp3", 10, 44100, 2},
                      {"mpeg1_vbr_1000.mp3", 10, 48000, 2},
                      {"mpeg2_vbr_440.mp3", 20, 22050, 1},
                      {"mpeg25_cbr_440.mp3", 25, 11025, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string bytes = Fixture(row.file);
    ASSERT_FALSE(bytes.empty());
    auto r = OpenMp3Bytes(bytes);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->First().version, row.version);
    EXPECT_EQ(r->First().rate, row.rate);
    EXPECT_EQ(r->First().channels, row.channels);
    EXPECT_EQ(r->EncoderDelay(), 576) << "from the LAME header, whose frame is skipped";
    std::vector<unsigned char> frame;
    std::size_t frames = 0;
    std::size_t bytes_in_frames = 0;
    // Every frame Next returns must start with the 0xFF sync byte, and none may be the Info/Xing
    // header frame.
    while (r->Next(frame)) {
      ++frames;
      bytes_in_frames += frame.size();
      EXPECT_EQ(frame[0], 0xFF);
      const std::string body(frame.begin(), frame.end());
      EXPECT_EQ(body.find("Info"), std::string::npos);
      EXPECT_EQ(body.find("Xing"), std::string::npos);
    }
    // Half a second of sound (plus the encoder's delay and padding frames).
    const double seconds =
        static_cast<double>(frames * static_cast<std::size_t>(r->First().samples_per_frame)) /
        row.rate;
    EXPECT_GT(seconds, 0.5);
    EXPECT_LT(seconds, 0.7);
    EXPECT_GT(bytes_in_frames, bytes.size() * 8 / 10) << "most of the file is frames";
  }
}

TEST(Mp3FrameReaderTest, SkipsHugeTagsAndRejectsNonsense) {
  const std::string mp3 = Fixture("mpeg1_cbr_440.mp3");
  // An ID3v2.3 head: "ID3", version 3, revision 0 and no flags. The size follows as four bytes of
  // 7 bits each, highest first, so 3 << 20 is written without any byte above 0x7F.
  std::string tag("ID3\x03\x00\x00", 6);
  const std::uint32_t tag_size = 3 << 20;  // 3 MB of "picture"
  for (int shift : {21, 14, 7, 0}) tag.push_back(static_cast<char>((tag_size >> shift) & 0x7F));
  tag += std::string(tag_size, '\xFF');  // sync-like bytes inside the tag must not be frames
  ASSERT_NE(OpenMp3Bytes(tag + mp3), nullptr);
  // The head promises 3 MiB, but only 1000 bytes follow it.
  EXPECT_EQ(OpenMp3Bytes(tag.substr(0, 10 + 1000)), nullptr) << "tag past the end of the file";

  std::mt19937 rng(11);
  std::string noise(64 * 1024, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  EXPECT_EQ(OpenMp3Bytes(noise), nullptr);
  EXPECT_EQ(OpenMp3Bytes(""), nullptr);
  // 200 bytes end inside the first frame, so no full frame can be found.
  EXPECT_EQ(OpenMp3Bytes(mp3.substr(0, 200)), nullptr) << "cut inside the first frame";
}

}  // namespace
}  // namespace sb::testing
