// Whole-file reading and locked changing through the wide Win32 calls.
#pragma once

#include <windows.h>

#include <string>

#include "base/files.h"

namespace sb::win32 {

// Files on a Windows volume. Paths arrive as GBK bytes and are handed to the system as UTF-16.
//
// Update, for a file "<dir>\<name>" (the names beside it: platform/leftover_names.h):
// - creates <dir> and the folders above it when missing;
// - takes an exclusive LockFileEx lock on the hidden file "<dir>\.<name>.lock" (never
//   removed), waiting at most `lockWaitMs` for another change to end (then Busy);
// - when <name> is missing, moves the newest "<dir>\.<name>.sb~XXXXXX.done" to it, and
//   deletes every other "<dir>\.<name>.sb~XXXXXX" and "....done" file: temporary files of
//   changes that were cut before their last move (no live change has one while we hold the
//   lock);
// - writes the new content to "<dir>\.<name>.sb~XXXXXX", flushes it, moves it to its ".done"
//   name and then over the file, each move written through to the disk; while another
//   program has the file open (a reader), the last move is tried again for at most
//   `lockWaitMs`.
// A read-only file or a folder is never replaced.
class Win32Files : public Files {
 public:
  explicit Win32Files(unsigned lockWaitMs = kLockWaitMs);
  ReadStatus ReadAll(const std::string& path, std::string& bytes) override;
  UpdateResult Update(const std::string& path, const Change& change) override;

 private:
  unsigned lockWaitMs_;
};

// The handle ReadAll reads a file through (INVALID_HANDLE_VALUE when it cannot be opened). It
// shares reading, writing and deleting, so that another program may write, move or remove the
// file while it is read, and replace it where the volume allows that over an open file.
HANDLE OpenToRead(const std::wstring& path);

}  // namespace sb::win32
