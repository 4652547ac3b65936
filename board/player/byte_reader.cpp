#include "board/player/byte_reader.h"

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

StdioReader::StdioReader(std::FILE* file, std::uint64_t size)
    : file_(file), size_(size), pos_(static_cast<std::uint64_t>(std::max(0L, std::ftell(file)))) {}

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
    std::fseek(file_, 0, SEEK_END);
    return false;
  }
  // fseek takes a long: step in pieces that fit even where long is 32 bits.
  std::uint64_t left = size;
  while (left > 0) {
    const long step = static_cast<long>(std::min<std::uint64_t>(left, 1u << 30));
    if (std::fseek(file_, step, SEEK_CUR) != 0) return false;
    left -= static_cast<std::uint64_t>(step);
  }
  pos_ += size;
  return true;
}

std::optional<std::uint64_t> StdioReader::Remaining() const {
  return pos_ <= size_ ? size_ - pos_ : 0;
}

}  // namespace sb
