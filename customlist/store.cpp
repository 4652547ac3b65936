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

namespace {

ListChange FromUpdate(UpdateResult result) {
  switch (result) {
    case UpdateResult::Done:
      return ListChange::Done;
    case UpdateResult::Busy:
      return ListChange::Busy;
    case UpdateResult::Unreadable:
      return ListChange::Unreadable;
    case UpdateResult::Failed:
      return ListChange::Failed;
  }
  return ListChange::Failed;
}

bool Storable(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

ListChange CustomListStore::AddCustomEntry(const std::string& path) {
  const std::string file = CustomListPath();
  if (file.empty()) return ListChange::NoFolder;
  if (!Storable(path)) return ListChange::NotStorable;
  const std::string name = CustomEntryName(path);
  return FromUpdate(files_.Update(file, [&](ReadStatus, const std::string& bytes) {
    return profile::WriteItem(bytes, kCustomListSection, name, path);
  }));
}

ListChange CustomListStore::RemoveCustomEntry(const std::string& name) {
  const std::string file = CustomListPath();
  if (file.empty()) return ListChange::NoFolder;
  std::string bytes;
  // A file that is not there holds no entry: nothing to lock or change.
  switch (files_.ReadAll(file, bytes)) {
    case ReadStatus::Ok:
      break;
    case ReadStatus::Missing:
      return ListChange::Done;
    case ReadStatus::Failed:
      return ListChange::Unreadable;
  }
  return FromUpdate(files_.Update(file, [&](ReadStatus status, const std::string& current) {
    if (status != ReadStatus::Ok) return std::optional<std::string>();
    return profile::RemoveItem(current, kCustomListSection, name);
  }));
}

std::string CustomListStore::ReadCustomEntry(const std::string& name) {
  const std::string file = CustomListPath();
  std::string bytes;
  if (file.empty() || files_.ReadAll(file, bytes) != ReadStatus::Ok) return {};
  return profile::ReadItem(bytes, kCustomListSection, name);
}

std::vector<std::string> CustomListStore::ReadCustomListNames() {
  std::vector<std::string> names;
  const std::string file = CustomListPath();
  std::string bytes;
  if (file.empty() || files_.ReadAll(file, bytes) != ReadStatus::Ok) return names;
  ForEachCustomListName(bytes, [&](std::string_view name) { names.emplace_back(name); });
  return names;
}

void CustomListStore::ReloadCustomList(ListBox& list) {
  ShowCustomListNames(list, ReadCustomListNames());
}

void CustomListStore::ShowCustomListNames(ListBox& list, const std::vector<std::string>& names) {
  list.RemoveAll();
  for (const std::string& name : names) list.Append(name);
}

}  // namespace sb
