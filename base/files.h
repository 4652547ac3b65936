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

// How a change of a file ended.
enum class UpdateResult {
  Done,        // the file holds the new content, or the change left it as it was
  Busy,        // another program held the file's lock for longer than the wait
  Unreadable,  // the file exists but could not be read, so it was left alone
  Failed,      // the folders or the write failed (a read-only folder, a full disk, ...)
};

// How long, in milliseconds, the real Files' Update waits for another program's change of the
// same file to end before it answers Busy.
constexpr unsigned kLockWaitMs = 5000;

class Files {
 public:
  // What a change makes of a file: given how the read went (Ok or Missing) and the bytes read
  // (empty unless Ok), the new content, or nullopt to leave the file as it is.
  using Change = std::function<std::optional<std::string>(ReadStatus, const std::string&)>;

  virtual ~Files() = default;
  // Reads every byte of the file into `bytes` (left empty unless Ok). Takes no lock.
  // Missing: no such file. Failed: it exists but cannot be read (locked, a directory, no access).
  virtual ReadStatus ReadAll(const std::string& path, std::string& bytes) = 0;
  // Reads the file and replaces it with what `change` makes of it, holding an advisory lock
  // (a lock file beside the file, never the file itself) from the read to the replacement,
  // so that two programs changing the file at once never lose a change; the lock is waited
  // for a bounded time (Busy when another change holds it longer). Missing folders on the
  // way are created first. The new content goes to a temporary file in the same folder, is
  // flushed to disk and renamed over the file, so the file is never seen half-written. Of the
  // temporary files that earlier, cut changes of this file left behind, the newest complete
  // one becomes the file when the file is missing (a rename cut by a power cut where renaming
  // over a file is not atomic); the others are removed. ReadAll never changes any file.
  // A file that exists but cannot be read is never overwritten: `change` is not called.
  // Anything but Done leaves the file untouched. May be called from any thread.
  virtual UpdateResult Update(const std::string& path, const Change& change) = 0;
};

}  // namespace sb
