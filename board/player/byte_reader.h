// A forward-only source of bytes for the portable decoders: a file on disk in the programs,
// bytes in memory in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace sb {

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads up to `size` bytes; fewer only at the end or on an error.
  virtual std::size_t Read(void* into, std::size_t size) = 0;
  // Skips `size` bytes; false when the source ends first.
  virtual bool Skip(std::uint64_t size);
  // Bytes left from the current position, when the source knows.
  virtual std::optional<std::uint64_t> Remaining() const { return std::nullopt; }
};

class MemoryReader : public ByteReader {
 public:
  explicit MemoryReader(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(void* into, std::size_t size) override;
  bool Skip(std::uint64_t size) override;
  std::optional<std::uint64_t> Remaining() const override { return bytes_.size() - pos_; }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

// Owns an open stdio file and closes it.
class StdioReader : public ByteReader {
 public:
  // `file` is read from its current position; `size` is the file's total size.
  StdioReader(std::FILE* file, std::uint64_t size);
  ~StdioReader() override;
  StdioReader(const StdioReader&) = delete;
  StdioReader& operator=(const StdioReader&) = delete;
  std::size_t Read(void* into, std::size_t size) override;
  bool Skip(std::uint64_t size) override;
  std::optional<std::uint64_t> Remaining() const override;

 private:
  std::FILE* file_;
  std::uint64_t size_;
  std::uint64_t pos_;
};

}  // namespace sb
