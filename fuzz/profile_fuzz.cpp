// Fuzzes the profile reader and writer and the raw list parse with arbitrary files, names and
// values, and checks what every write must keep: the value reads back, nothing outside the
// one changed line moves, a removed name reads as empty, and other sections never change.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "customlist/profile.h"

namespace {

using sb::ParseCustomListNames;
using sb::profile::ReadItem;
using sb::profile::RemoveItem;
using sb::profile::WriteItem;

constexpr std::string_view kSection = "\xD2\xF4\xC0\xD6";  // the store's section in GBK
constexpr std::string_view kOther = "Other";

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

bool Refused(std::string_view t) {
  return t.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// What a read gives back for a value written verbatim.
std::string AsRead(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return std::string(v);
}

// The changed bytes between two files: [prefix, old.size() - suffix) of the old file.
std::string_view ChangedPart(std::string_view before, std::string_view after) {
  size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) {
    ++prefix;
  }
  size_t suffix = 0;
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  return before.substr(prefix, before.size() - prefix - suffix);
}

size_t Count(std::string_view t, char c) {
  size_t n = 0;
  for (char x : t) n += x == c;
  return n;
}

// True when every line of the file ends in "\r\n" (the last one may have no ending), so
// that lines and the raw parse's pieces are the same.
bool OnlyCrLf(std::string_view file) {
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] == '\n' && (i == 0 || file[i - 1] != '\r')) return false;
  }
  return true;
}

// True when `small` is `big` with at most one item taken out.
bool OneItemMore(const std::vector<std::string>& big, const std::vector<std::string>& small) {
  if (big.size() != small.size() && big.size() != small.size() + 1) return false;
  size_t i = 0, j = 0, skipped = 0;
  while (i < big.size()) {
    if (j < small.size() && big[i] == small[j]) {
      ++i;
      ++j;
    } else {
      ++i;
      ++skipped;
    }
  }
  return j == small.size() && skipped <= 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string_view section = input.ConsumeBool() ? kSection : std::string_view("ab");
  const std::string name = input.ConsumeRandomLengthString(64);
  const std::string value = input.ConsumeRandomLengthString(64);
  const std::string file = input.ConsumeRemainingBytesAsString();

  const std::vector<std::string> names = ParseCustomListNames(file);
  Check(names.size() <= Count(file, '\n') + 1, "no more items than pieces");
  for (const std::string& n : names) Check(n.find('=') == std::string::npos, "item holds =");

  const std::string before = ReadItem(file, section, name);
  const std::string otherBefore = ReadItem(file, kOther, name);
  const bool present = RemoveItem(file, section, name).has_value();

  const std::optional<std::string> written = WriteItem(file, section, name, value);
  if (Refused(name) || Refused(value) || Refused(section)) {
    Check(!written, "a line break or zero byte was written");
    Check(!Refused(name) || !present, "a name with a line break was found");
    return 0;
  }
  if (!written) {
    Check(present && before == AsRead(value), "an unchanged file must hold the value");
    return 0;
  }
  const std::string& after = *written;
  Check(ReadItem(after, section, name) == AsRead(value), "the written value reads back");
  Check(!WriteItem(after, section, name, value), "a second write changes nothing");
  Check(ReadItem(after, kOther, name) == otherBefore, "another section changed");
  Check(after.size() >= file.size() || present, "bytes were lost");
  Check(Count(ChangedPart(file, after), '\n') == 0, "a line other than the entry's changed");
  if (OnlyCrLf(file)) {
    const std::vector<std::string> newNames = ParseCustomListNames(after);
    Check(present ? newNames == names : OneItemMore(newNames, names), "listed names changed");
  }

  const std::optional<std::string> removed = RemoveItem(after, section, name);
  Check(removed.has_value(), "a written name can be removed");
  Check(removed->size() < after.size(), "a remove takes bytes away");
  Check(Count(ChangedPart(after, *removed), '\n') <= 1, "a remove took more than one line");
  Check(ReadItem(*removed, kOther, name) == otherBefore, "a remove changed another section");
  if (!present) {
    Check(ReadItem(*removed, section, name).empty(), "a removed name still reads");
    Check(!RemoveItem(*removed, section, name), "a removed name is still there");
  }
  return 0;
}
