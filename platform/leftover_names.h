// The names of the files that a change of a file keeps or leaves beside it, one rule for
// every platform's Files (narrow names on POSIX, wide ones on Windows). Beside "<name>":
//
//   .<name>.lock               the lock file, kept
//   .<name>.sb~XXXXXX          a new content being written (six letters or digits)
//   .<name>.sb~XXXXXX.done     a new content written in full and flushed to disk, about to be
//                              renamed over <name>
//
// "<name>" is cut to 200 characters, so that the longest of them stays within a folder
// entry's 255. A change writes its new content under a "being written" name, flushes it,
// renames it to its "done" name and then over the file; only a "done" file can hold a whole
// content. Where the last rename is not atomic (FAT and exFAT: the old file is removed first),
// a power cut can leave no file and a "done" one: the next change adopts the newest "done" file
// as the file. Every other leftover is removed by the next change. This header includes no
// platform header.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sb::leftovers {

constexpr std::size_t kNameCut = 200;
constexpr std::size_t kLetterCount = 6;
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kTemporaryMark = ".sb~";
constexpr std::string_view kDoneMark = ".done";

template <typename Char>
std::basic_string<Char> Ascii(std::string_view text) {
  return std::basic_string<Char>(text.begin(), text.end());
}

// ".<name>" cut to kNameCut characters: the start of every name below.
template <typename Char>
std::basic_string<Char> HiddenPrefix(std::basic_string_view<Char> name) {
  if (name.size() > kNameCut) name = name.substr(0, kNameCut);
  return Char('.') + std::basic_string<Char>(name);
}

template <typename Char>
std::basic_string<Char> LockName(std::basic_string_view<Char> name) {
  return HiddenPrefix(name) + Ascii<Char>(".lock");
}

// The start of every temporary file's name: ".<name>.sb~".
template <typename Char>
std::basic_string<Char> TemporaryPrefix(std::basic_string_view<Char> name) {
  return HiddenPrefix(name) + Ascii<Char>(kTemporaryMark);
}

// The "done" name of a "being written" one.
template <typename Char>
std::basic_string<Char> DoneName(const std::basic_string<Char>& writingName) {
  return writingName + Ascii<Char>(kDoneMark);
}

enum class Kind {
  Other,    // not one of ours
  Writing,  // a change was cut before its content was complete: removed
  Done,     // a whole content, flushed: adopted when the file is missing, else removed
};

// What `entry`, a name found in the file's folder, is to a change of the file `name`.
template <typename Char>
Kind KindOf(std::basic_string_view<Char> entry, std::basic_string_view<Char> name) {
  const std::basic_string<Char> prefix = TemporaryPrefix(name);
  if (entry.size() < prefix.size() + kLetterCount || entry.substr(0, prefix.size()) != prefix) {
    return Kind::Other;
  }
  for (std::size_t i = prefix.size(); i < prefix.size() + kLetterCount; ++i) {
    const Char c = entry[i];
    const bool letter = (c >= Char('A') && c <= Char('Z')) || (c >= Char('a') && c <= Char('z')) ||
                        (c >= Char('0') && c <= Char('9'));
    if (!letter) return Kind::Other;
  }
  const std::basic_string_view<Char> rest = entry.substr(prefix.size() + kLetterCount);
  if (rest.empty()) return Kind::Writing;
  return rest == Ascii<Char>(kDoneMark) ? Kind::Done : Kind::Other;
}

}  // namespace sb::leftovers
