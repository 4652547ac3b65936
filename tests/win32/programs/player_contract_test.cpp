// The Windows player (its decoders in the engine) under the media player's contract
// (tests/player/player_contract.h), run under wine64. The fixtures are read from the folder that
// the environment variable SB_PLAYER_DATA names as a Windows path; without it, from the source
// tree through wine's drive Z:.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "board/player/backend.h"
#include "tests/player/recorded_player_probe.h"

namespace sb::testing {
namespace {

namespace fs = std::filesystem;

fs::path DataFolder() {
  if (const wchar_t* set = _wgetenv(L"SB_PLAYER_DATA"); set != nullptr && *set != L'\0') {
    return fs::path(set);
  }
  return fs::path(std::string("Z:") + SB_PLAYER_DATA);
}

INSTANTIATE_TEST_SUITE_P(WindowsPlayer, PlayerContractTest, ::testing::Values([] {
                           return std::unique_ptr<PlayerProbe>(new RecordedPlayerProbe(
                               CreateDecoderFactory(),
                               fs::temp_directory_path() /
                                   ("sb_contract_" + std::to_string(GetCurrentProcessId())),
                               DataFolder()));
                         }),
                         [](const auto&) { return std::string("WindowsPlayer"); });

}  // namespace
}  // namespace sb::testing
