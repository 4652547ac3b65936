// Sound files are read only from disk: a device (CON, NUL, COM1), a pipe, a directory or
// anything else that could block a read or never end is turned away at the open.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "board/player/byte_reader.h"

namespace sb {

class DiskFileReader : public ByteReader {
 public:
  ~DiskFileReader() override;
  DiskFileReader(const DiskFileReader&) = delete;
  DiskFileReader& operator=(const DiskFileReader&) = delete;
  std::size_t Read(void* into, std::size_t size) override;
  bool Skip(std::uint64_t size) override;
  std::optional<std::uint64_t> Remaining() const override { return size_ - pos_; }

 private:
  friend std::unique_ptr<DiskFileReader> OpenDiskFile(const std::string& path);
  DiskFileReader(HANDLE file, std::uint64_t size) : file_(file), size_(size) {}
  HANDLE file_;
  std::uint64_t size_;
  std::uint64_t pos_ = 0;
};

// Opens `path` (GBK) for reading, sharing it with every other reader, writer and deleter, when it
// names a file on a disk; nullptr otherwise.
std::unique_ptr<DiskFileReader> OpenDiskFile(const std::string& path);

}  // namespace sb
