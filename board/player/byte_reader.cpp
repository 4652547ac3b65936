#include "board/player/byte_reader.h"

#include <stdio.h>

#include <algorithm>
#include <cstring>

namespace sb {

bool ByteReader::Skip(std::uint64_t size) {
  char scratch[4096];
  while (size > 0) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof scratch));
    const std::size_t got = Read(scratch, want);
    if (got == 0) return false;
    size -= got;
  }
  return true;
}

std::size_t MemoryReader::Read(void* into, std::size_t size) {
  const std::size_t n = std::min(size, bytes_.size() - pos_);
  if (n > 0) std::memcpy(into, bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

bool MemoryReader::Skip(std::uint64_t size) {
  if (size > bytes_.size() - pos_) {
    pos_ = bytes_.size();
    return false;
  }
  pos_ += static_cast<std::size_t>(size);
  return true;
}

namespace {

// fseeko and ftello take 64-bit offsets on every platform this is built for: the library is
// compiled with _FILE_OFFSET_BITS=64, which makes off_t 64 bits wide on 32-bit Linux and in
// mingw-w64 (where fseeko maps to fseeko64).
static_assert(sizeof(off_t) == 8, "file offsets must be 64 bits wide");

std::uint64_t Tell(std::FILE* file) {
  const off_t at = ftello(file);
  return at < 0 ? 0 : static_cast<std::uint64_t>(at);
}

}  // namespace

StdioReader::StdioReader(std::FILE* file, std::uint64_t size)
    : file_(file), size_(size), pos_(Tell(file)) {}

StdioReader::~StdioReader() {
  std::fclose(file_);
}

std::size_t StdioReader::Read(void* into, std::size_t size) {
  const std::size_t n = std::fread(into, 1, size, file_);
  pos_ += n;
  return n;
}

bool StdioReader::Skip(std::uint64_t size) {
  if (size > Remaining().value_or(0)) {
    pos_ = size_;
    fseeko(file_, 0, SEEK_END);
    return false;
  }
  if (fseeko(file_, static_cast<off_t>(pos_ + size), SEEK_SET) != 0) return false;
  pos_ += size;
  return true;
}

std::optional<std::uint64_t> StdioReader::Remaining() const {
  return pos_ <= size_ ? size_ - pos_ : 0;
}

}  // namespace sb
