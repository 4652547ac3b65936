// Whole-file reading and locked changing, the only disk access of the core.
// Paths are GBK bytes; implementations convert them to the platform's form. On Linux a name
// is bytes: a path's GBK text is turned into the name with GbkToFileName (base/encoding.h),
// and every folder the system hands over is turned into GBK with FileNameToGbk, so a folder
// whose name is not valid UTF-8 is still reached.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace sb {

enum class ReadStatus { Ok, Missing, Failed };

class Files {
 public:
  // What a change makes of a file: given how the read went and the bytes read (empty unless
  // Ok), the new content, or nullopt to leave the file as it is.
  using Change = std::function<std::optional<std::string>(ReadStatus, const std::string&)>;

  virtual ~Files() = default;
  // Reads every byte of the file into `bytes` (left empty unless Ok). Takes no lock.
  // Missing: no such file. Failed: it exists but cannot be read (locked, a directory, no access).
  virtual ReadStatus ReadAll(const std::string& path, std::string& bytes) = 0;
  // Reads the file and replaces it with what `change` makes of it, holding an advisory lock
  // (a lock file beside the file, never the file itself) from the read to the replacement,
  // so that two programs changing the file at once never lose a change. Missing folders on
  // the way are created first. Temporary files that an earlier, killed change of this file
  // left behind are removed. The new content goes to a temporary file in the same folder, is
  // flushed to disk and renamed over the file, so the file is never seen half-written.
  // Returns false (the file untouched) when the lock, the folders or the write fail; true
  // when the file holds the new content or `change` left it as it was.
  virtual bool Update(const std::string& path, const Change& change) = 0;
};

}  // namespace sb
