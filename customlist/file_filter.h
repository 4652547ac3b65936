// The file dialog's filter text, read into the file types the dialog offers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sb {

struct FileType {
  std::string description;            // GBK
  std::vector<std::string> patterns;  // GBK, such as "*.mp3"
};

// Reads "description|patterns|description|patterns..." where patterns are separated by ";".
// Empty fields are skipped, so "MP3/WAV||*.mp3;*.wav" is one type, "MP3/WAV", with the
// patterns "*.mp3" and "*.wav". A last description without patterns matches every file
// ("*"). Separators are found character by character, never in a double-byte character.
std::vector<FileType> ParseFileFilter(std::string_view filter);

}  // namespace sb
