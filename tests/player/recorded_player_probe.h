// A real player under the media player's contract (player_contract.h): the engine on a platform's
// decoders, with an output that records what it renders, on the Linux and the Windows test
// programs alike. "a" is an MP3 file at 440 Hz (a copy of the fixture mpeg1_cbr_440.mp3), "b" a
// WAV file at 1000 Hz, "bad" a file that is neither; what sounds is told by its pitch.
#pragma once

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board/player/audio_io.h"
#include "board/player/player_engine.h"
#include "tests/player/player_contract.h"
#include "tests/player/support.h"

namespace sb::testing {

class RecordedPlayerProbe : public PlayerProbe {
 public:
  // The files are written into `dir`, made here and removed with the probe; `data` is the
  // fixtures' folder. The player is given the narrow form of `dir`'s paths, which is the core's
  // GBK form only for ASCII: `dir` is kept to ASCII.
  RecordedPlayerProbe(std::unique_ptr<DecoderFactory> decoders, std::filesystem::path dir,
                      const std::filesystem::path& data)
      : folder_{std::move(dir)},
        out_(std::make_shared<RecordingOutput::Shared>()),
        player_(std::move(decoders), std::make_unique<RecordingOutput>(out_)) {
    std::filesystem::create_directories(folder_.path);
    std::filesystem::copy_file(data / "mpeg1_cbr_440.mp3", folder_.path / "a.mp3",
                               std::filesystem::copy_options::overwrite_existing);
    WriteFile(File("b"), MakeWav({44100, 2, 16, false, false}, Sine(1000, 44100, 2, 0.6)));
    WriteFile(File("bad"), std::string(4096, 'x'));
  }
  MediaPlayer& Player() override { return player_; }
  std::string File(const std::string& name) override {
    return (folder_.path / (name == "b" || name == "bad" ? name + ".wav" : name + ".mp3")).string();
  }
  // A fifth of a second, measured after its first tenth.
  std::string Heard() override {
    const std::vector<float> left = Channel(Pull(*out_, 9600), 0);
    if (left.size() < 9600 || Peak(left) < 0.01f) return "";
    const double f = ToneFrequency(std::vector<float>(left.begin() + 4800, left.end()), 48000);
    if (std::abs(f - 440) < 5) return "a";
    if (std::abs(f - 1000) < 10) return "b";
    return "a sound at " + std::to_string(f) + " Hz";
  }

 private:
  // Removed last, once the player has closed its files (Windows keeps an open file's folder).
  struct Folder {
    std::filesystem::path path;
    ~Folder() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };

  Folder folder_;
  std::shared_ptr<RecordingOutput::Shared> out_;
  PlayerEngine player_;
};

}  // namespace sb::testing
