// Decodes each file named on the command line with the Windows decoders and prints what came
// out: rate, channels, length and the pitch of a steady tone. With --play, also plays the
// first file through the player for a second. Used to check the OS codecs under wine.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/win32/audio/win32_player.h"

int main(int argc, char** argv) {
  bool play = false;
  int failures = 0;
  auto factory = sb::CreateWin32DecoderFactory();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--play") == 0) {
      play = true;
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    auto decoder = factory->Open(argv[i]);
    const double open_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!decoder) {
      std::printf("%s: not playable (open %.2f ms)\n", argv[i], open_ms);
      ++failures;
      continue;
    }
    const sb::AudioFormat f = decoder->Format();
    std::vector<float> block(4096 * static_cast<std::size_t>(f.channels));
    std::size_t frames = 0;
    std::size_t crossings = 0;
    float prev = 0;
    float peak = 0;
    while (std::size_t n = decoder->Read(block.data(), 4096)) {
      for (std::size_t k = 0; k < n; ++k) {
        const float s = block[k * static_cast<std::size_t>(f.channels)];
        // Pitch from 0.1 s to 0.4 s in, away from the encoder's silent lead-in.
        const std::size_t at = frames + k;
        const bool window = at >= static_cast<std::size_t>(f.rate / 10) &&
                            at < static_cast<std::size_t>(f.rate * 4 / 10);
        if (window && prev < 0 && s >= 0) ++crossings;
        prev = s;
        peak = std::max(peak, std::fabs(s));
      }
      frames += n;
    }
    const double seconds = static_cast<double>(frames) / f.rate;
    std::printf("%s: %d Hz, %d ch, %.3f s, peak %.2f, tone ~%.0f Hz, open %.2f ms\n", argv[i],
                f.rate, f.channels, seconds, peak, seconds >= 0.4 ? crossings / 0.3 : 0.0, open_ms);
    if (play) {
      auto player = sb::CreateWin32MediaPlayer();
      player->Open(argv[i]);
      player->Play(-1, std::nullopt);
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      player->Pause();
      play = false;
    }
  }
  return failures;
}
