#include "customlist/store.h"

#include <optional>

#include "base/text.h"
#include "customlist/profile.h"

namespace sb {

CustomListStore::CustomListStore(Shell& shell, Files& files) : shell_(shell), files_(files) {}

std::string CustomListStore::CustomListPath() const {
  std::string path = shell_.ProgramDirectory();
  if (path.empty()) return path;  // no folder for the file: nothing is read or written
  path.append(shell_.PathSeparator());
  path.append(kCustomListFileName);
  return path;
}

std::string CustomListStore::CustomEntryName(const std::string& path) const {
  // The name is the last `count` bytes, count = length - (1-based position of the last
  // separator); with no separator the position is -1 and the count covers the whole path.
  // The separator is looked for character by character, so that a GBK character whose
  // second byte equals "\" does not cut a name in two.
  const std::string_view separator = shell_.PathSeparator();
  long long position = -1;
  const size_t at =
      separator.empty() ? std::string::npos : gbk::FindLastChar(path, separator.front());
  if (at != std::string::npos) position = static_cast<long long>(at) + 1;
  const long long count = static_cast<long long>(path.size()) - position;
  return text::Right(path, count);
}

void CustomListStore::AddCustomEntry(const std::string& path) {
  const std::string file = CustomListPath();
  if (file.empty()) return;
  const std::string name = CustomEntryName(path);
  files_.Update(file, [&](ReadStatus status, const std::string& bytes) {
    // A file that exists but cannot be read is never overwritten.
    if (status == ReadStatus::Failed) return std::optional<std::string>();
    return profile::WriteItem(bytes, kCustomListSection, name, path);
  });
}

void CustomListStore::RemoveCustomEntry(const std::string& name) {
  const std::string file = CustomListPath();
  if (file.empty()) return;
  std::string bytes;
  // A file that is not there holds no entry: nothing to lock or change.
  if (files_.ReadAll(file, bytes) != ReadStatus::Ok) return;
  files_.Update(file, [&](ReadStatus status, const std::string& current) {
    if (status != ReadStatus::Ok) return std::optional<std::string>();
    return profile::RemoveItem(current, kCustomListSection, name);
  });
}

std::string CustomListStore::ReadCustomEntry(const std::string& name) {
  const std::string file = CustomListPath();
  std::string bytes;
  if (file.empty() || files_.ReadAll(file, bytes) != ReadStatus::Ok) return {};
  return profile::ReadItem(bytes, kCustomListSection, name);
}

void CustomListStore::ReloadCustomList(ListBox& list) {
  list.RemoveAll();
  const std::string file = CustomListPath();
  std::string bytes;
  if (file.empty() || files_.ReadAll(file, bytes) != ReadStatus::Ok) return;
  std::string item;
  ForEachCustomListName(bytes, [&](std::string_view name) {
    item.assign(name);
    list.Append(item);
  });
}

}  // namespace sb
