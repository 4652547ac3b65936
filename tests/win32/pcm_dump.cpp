// Decodes a file with the Linux decoders and writes its PCM as interleaved 32-bit floats, for
// the comparison with the Windows decoders in wine_tests.py. Prints "<rate> <channels>
// <frames>". Usage: pcm_dump FILE OUT
#include <cstdio>
#include <vector>

#include "board/player/backend.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE OUT\n", argv[0]);
    return 2;
  }
  auto decoder = sb::CreateDecoderFactory()->Open(argv[1]);
  if (!decoder) return 1;
  const sb::AudioFormat f = decoder->Format();
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) return 1;
  std::vector<float> block(4096 * static_cast<std::size_t>(f.channels));
  std::size_t frames = 0;
  while (std::size_t n = decoder->Read(block.data(), 4096)) {
    std::fwrite(block.data(), sizeof(float) * f.channels, n, out);
    frames += n;
  }
  std::fclose(out);
  std::printf("%d %d %zu\n", f.rate, f.channels, frames);
  return 0;
}
