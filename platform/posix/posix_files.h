// Whole-file reading and locked changing on POSIX systems.
#pragma once

#include <string>

#include "base/files.h"

namespace sb {

// Files on a POSIX file system. Paths arrive as GBK bytes and are handed to the system as
// the bytes GbkToFileName gives (UTF-8, and any raw byte a folder's name carried).
//
// Update, for a file "<dir>/<name>":
// - follows a symbolic link to the file it names, so the link itself survives;
// - creates <dir> and the folders above it when missing, with mode 0700;
// - takes an exclusive flock on "<dir>/.<name>.lock" (created with mode 0600 and never
//   removed: removing a lock file would let two changes lock two different files), waiting
//   for as long as another change holds it;
// - removes "<dir>/.<name>.sb~XXXXXX" files, six letters or digits: temporary files of
//   changes that were killed before their rename (no live change has one while we hold the
//   lock);
// - writes the new content to such a temporary file, flushes it, gives it the file's
//   permission bits (0644 less the umask for a new file) and renames it over the file.
class PosixFiles : public Files {
 public:
  ReadStatus ReadAll(const std::string& path, std::string& bytes) override;
  UpdateResult Update(const std::string& path, const Change& change) override;
};

}  // namespace sb
