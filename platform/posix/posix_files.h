// Whole-file reading and locked changing on POSIX systems.
#pragma once

#include <string>

#include "base/files.h"

namespace sb {

// Files on a POSIX file system. Paths arrive as GBK bytes and are handed to the system as
// the bytes GbkToFileName gives (UTF-8, and any raw byte a folder's name carried).
//
// Update, for a file "<dir>/<name>" (the names beside it: platform/leftover_names.h):
// - follows a symbolic link to the file it names, so the link itself survives;
// - creates <dir> and the folders above it when missing, with mode 0700;
// - takes an exclusive flock on "<dir>/.<name>.lock" (created with mode 0600 and never
//   removed: removing a lock file would let two changes lock two different files), waiting
//   at most `lockWaitMs` for another change to end (then Busy);
// - when <name> is missing, renames the newest "<dir>/.<name>.sb~XXXXXX.done" over it, and
//   removes every other "<dir>/.<name>.sb~XXXXXX" and "....done" file: temporary files of
//   changes that were cut before their last rename (no live change has one while we hold the
//   lock);
// - writes the new content to "<dir>/.<name>.sb~XXXXXX", gives it the file's permission bits
//   (0644 less the umask for a new file), flushes it, renames it to its ".done" name, flushes
//   the folder and renames it over the file.
class PosixFiles : public Files {
 public:
  explicit PosixFiles(unsigned lockWaitMs = kLockWaitMs);
  ReadStatus ReadAll(const std::string& path, std::string& bytes) override;
  UpdateResult Update(const std::string& path, const Change& change) override;

 private:
  unsigned lockWaitMs_;
};

}  // namespace sb
