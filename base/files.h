// Whole-file reading and replacing, the only disk access of the core.
// Paths are GBK bytes; implementations convert them to the platform's form.
#pragma once

#include <string>

namespace sb {

enum class ReadStatus { Ok, Missing, Failed };

class Files {
 public:
  virtual ~Files() = default;
  // Reads every byte of the file into `bytes` (left empty unless Ok).
  // Missing: no such file. Failed: it exists but cannot be read (locked, a directory, no access).
  virtual ReadStatus ReadAll(const std::string& path, std::string& bytes) = 0;
  // Replaces the file's whole content with `bytes`: writes a temporary file in the same
  // directory, flushes it to disk and renames it over `path`, so the file is never seen
  // half-written. Returns false (and leaves `path` untouched) on any failure.
  virtual bool Replace(const std::string& path, const std::string& bytes) = 0;
};

}  // namespace sb
