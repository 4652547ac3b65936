// Plays one file through the Linux media player, as a sound button does, and waits.
// Usage: play_for SECONDS FILE
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "board/player/backend.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto player = sb::CreateMediaPlayer();
  player->Open(argv[2]);
  player->Play(-1, std::nullopt);
  std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[1])));
  return 0;
}
