// Whole-file reading and atomic replacing on POSIX systems.
#pragma once

#include <string>

#include "base/files.h"

namespace sb {

// Files on a POSIX file system. Paths arrive as GBK bytes and are handed to the system as
// UTF-8. Replace writes a hidden temporary file next to the target (".name.XXXXXX"), flushes
// it, gives it the target's permission bits (0644 less the umask for a new file) and renames
// it over the target; a symbolic link as target is followed, so the link itself survives.
class PosixFiles : public Files {
 public:
  ReadStatus ReadAll(const std::string& path, std::string& bytes) override;
  bool Replace(const std::string& path, const std::string& bytes) override;
};

}  // namespace sb
