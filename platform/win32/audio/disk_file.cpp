/*
 * Opens a disk file through a wide path converted from GBK and wraps the handle in a reader that
 * counts its own position against the size taken at the open. Read and Skip both move that count,
 * and Remaining is the size less it.
 */
#include "platform/win32/audio/disk_file.h"

#include <algorithm>

#include "base/encoding.h"

namespace sb {

std::unique_ptr<DiskFileReader> OpenDiskFile(const std::string& path) {
  if (path.empty()) return nullptr;
  const std::u16string utf16 = GbkToUtf16(path);
  const std::wstring wide(utf16.begin(), utf16.end());
  // https://learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-createfilew
  HANDLE file = CreateFileW(
      wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !GetFileSizeEx(file, &size) ||
      size.QuadPart < 0) {
    CloseHandle(file);
    return nullptr;
  }
  return std::unique_ptr<DiskFileReader>(
      new DiskFileReader(file, static_cast<std::uint64_t>(size.QuadPart)));
}

DiskFileReader::~DiskFileReader() {
  CloseHandle(file_);
}

std::size_t DiskFileReader::Read(void* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // Each ReadFile call asks for at most 1 GiB, so the count fits a DWORD. A failed call or a
    // zero-byte read (the end of the file) ends the loop with what was read so far.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file_, static_cast<char*>(into) + done, want, &got, nullptr) || got == 0) break;
    done += got;
  }
  pos_ += done;
  return done;
}

bool DiskFileReader::Skip(std::uint64_t size) {
  // Skip stops at the end. With size_ 100 and pos_ 90, a skip of 10 moves to 100 and returns true,
  // while a skip of 20 also moves to 100 but returns false.
  const bool whole = size <= size_ - std::min(pos_, size_);
  const std::uint64_t to = whole ? pos_ + size : size_;
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(to);
  if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN)) return false;
  pos_ = to;
  return whole;
}

}  // namespace sb
