// Decodes each file named on the command line with the Windows decoders and prints what came
// out: rate, channels, length and the pitch of a steady tone. With --play, also plays the
// first file through the player for a second. Used to check the OS codecs under wine.
//
// With --serve, takes commands on stdin for the click-to-sound benchmark (bench/player):
//   play <path>   open and play through the player, as a sound button does
//   pause         pause the player
//   mci <path>    the baseline: open the file with MCI's "mpegvideo" device (struct form) and
//                 play it, closing the one before
//   quit
// Each play answers "t <microseconds since 1970>", taken just before the call.
#include <windows.h>
// windows.h first
#include <mmsystem.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/encoding.h"
#include "board/player/backend.h"

namespace {

long long NowUs() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  const unsigned long long t =
      (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<long long>((t - 116444736000000000ULL) / 10);
}

int Serve() {
  auto player = sb::CreateMediaPlayer();
  MCIDEVICEID mci = 0;
  auto close_mci = [&] {
    if (mci != 0) mciSendCommandW(mci, MCI_CLOSE, MCI_WAIT, 0);
    mci = 0;
  };
  std::printf("ready\n");
  std::fflush(stdout);
  char line[4096];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    std::string command(line);
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r'))
      command.pop_back();
    if (command.rfind("play ", 0) == 0) {
      const long long t = NowUs();
      player->Open(command.substr(5));
      player->Play(-1, std::nullopt);
      std::printf("t %lld\n", t);
    } else if (command == "pause") {
      player->Pause();
      close_mci();
      std::printf("ok\n");
    } else if (command.rfind("mci ", 0) == 0) {
      close_mci();
      const std::u16string path = sb::GbkToUtf16(command.substr(4));
      const std::wstring wide(path.begin(), path.end());
      const long long t = NowUs();
      MCI_OPEN_PARMSW open{};
      open.lpstrDeviceType = L"mpegvideo";
      open.lpstrElementName = wide.c_str();
      MCIERROR error = mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_WAIT,
                                       reinterpret_cast<DWORD_PTR>(&open));
      if (error == 0) {
        mci = open.wDeviceID;
        MCI_PLAY_PARMS play{};
        error = mciSendCommandW(mci, MCI_PLAY, 0, reinterpret_cast<DWORD_PTR>(&play));
      }
      std::printf("t %lld mci-error %lu\n", t, static_cast<unsigned long>(error));
      std::fflush(stdout);
      continue;
      std::printf("t %lld\n", t);
    } else if (command == "quit") {
      break;
    }
    std::fflush(stdout);
  }
  close_mci();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--serve") == 0) return Serve();
  bool play = false;
  int failures = 0;
  auto factory = sb::CreateDecoderFactory();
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
    const auto first_read = std::chrono::steady_clock::now();
    std::size_t frames = decoder->Read(block.data(), 2048);
    const double first_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first_read)
            .count();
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
    std::printf(
        "%s: %d Hz, %d ch, %.3f s, peak %.2f, tone ~%.0f Hz, open %.2f ms, first 2048 frames %.2f "
        "ms\n",
        argv[i], f.rate, f.channels, seconds, peak, seconds >= 0.4 ? crossings / 0.3 : 0.0, open_ms,
        first_ms);
    if (play) {
      auto player = sb::CreateMediaPlayer();
      player->Open(argv[i]);
      player->Play(-1, std::nullopt);
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      player->Pause();
      play = false;
    }
  }
  return failures;
}
