#include "customlist/store.h"

#include <optional>

#include "base/text.h"
#include "customlist/profile.h"

namespace sb {

CustomListStore::CustomListStore(Shell& shell, Files& files) : shell_(shell), files_(files) {}

std::string CustomListStore::CustomListPath() const {
  std::string path = shell_.ProgramDirectory();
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
  if (separator.size() == 1) {
    const size_t at = gbk::FindLastChar(path, separator.front());
    if (at != std::string::npos) position = static_cast<long long>(at) + 1;
  } else {
    position = text::FindLast(path, separator);
    if (position > 0) position += static_cast<long long>(separator.size()) - 1;
  }
  const long long count = static_cast<long long>(path.size()) - position;
  return text::Right(path, count);
}

void CustomListStore::AddCustomEntry(const std::string& path) {
  const std::string file = CustomListPath();
  std::string bytes;
  if (files_.ReadAll(file, bytes) == ReadStatus::Failed) return;  // never overwrite unread data
  const std::optional<std::string> changed =
      profile::WriteItem(bytes, kCustomListSection, CustomEntryName(path), path);
  if (changed) files_.Replace(file, *changed);
}

void CustomListStore::RemoveCustomEntry(const std::string& name) {
  const std::string file = CustomListPath();
  std::string bytes;
  if (files_.ReadAll(file, bytes) != ReadStatus::Ok) return;
  const std::optional<std::string> changed = profile::RemoveItem(bytes, kCustomListSection, name);
  if (changed) files_.Replace(file, *changed);
}

std::string CustomListStore::ReadCustomEntry(const std::string& name) {
  std::string bytes;
  if (files_.ReadAll(CustomListPath(), bytes) != ReadStatus::Ok) return {};
  return profile::ReadItem(bytes, kCustomListSection, name);
}

void CustomListStore::ReloadCustomList(ListBox& list) {
  list.RemoveAll();
  std::string bytes;
  if (files_.ReadAll(CustomListPath(), bytes) != ReadStatus::Ok) return;
  std::string item;
  ForEachCustomListName(bytes, [&](std::string_view name) {
    item.assign(name);
    list.Append(item);
  });
}

}  // namespace sb
