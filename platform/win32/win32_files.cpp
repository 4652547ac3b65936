#include "platform/win32/win32_files.h"

#include <shlobj.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/bounded_wait.h"
#include "platform/leftover_names.h"
#include "platform/win32/wide.h"

namespace sb::win32 {
namespace {

// The UTF-16 name of a GBK path; false when it cannot name a file (empty, or holding a zero
// byte that would cut the name short).
bool SystemPath(const std::string& gbk, std::wstring& out) {
  if (gbk.empty() || gbk.find('\0') != std::string::npos) return false;
  out = Wide(gbk);
  return out.find(L'\0') == std::wstring::npos;
}

// Closes a file handle when it leaves scope.
class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return h_; }
  void Reset(HANDLE h) {
    Close();
    h_ = h;
  }
  void Release() { h_ = INVALID_HANDLE_VALUE; }  // someone else closes it
  bool Close() {
    if (!Valid()) return true;
    bool ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

std::wstring DirectoryOf(const std::wstring& path) {
  std::size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return L".";
  if (cut == 0 || (cut == 2 && path[1] == L':')) return path.substr(0, cut + 1);  // a root
  return path.substr(0, cut);
}

// `dir` (as DirectoryOf gives it) joined with `name`.
std::wstring InFolder(const std::wstring& dir, const std::wstring& name) {
  return dir.back() == L'\\' || dir.back() == L'/' ? dir + name : dir + L'\\' + name;
}

// A name for a "being written" temporary file (platform/leftover_names.h) that is unlikely to be
// taken; CREATE_NEW settles clashes.
std::wstring TemporaryName(const std::wstring& dir, std::wstring_view base, unsigned attempt) {
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  unsigned long long seed = static_cast<unsigned long long>(counter.QuadPart) ^
                            static_cast<unsigned long long>(GetTickCount64()) << 30 ^
                            static_cast<unsigned long long>(GetCurrentProcessId()) << 40 ^
                            attempt * 0x9E3779B97F4A7C15ull;
  std::wstring name = leftovers::TemporaryPrefix(base);
  for (std::size_t i = 0; i < leftovers::kLetterCount; ++i) {
    seed ^= seed >> 33;
    seed *= 0xFF51AFD7ED558CCDull;
    seed ^= seed >> 29;
    name += static_cast<wchar_t>(leftovers::kLetters[seed % (sizeof leftovers::kLetters - 1)]);
  }
  return InFolder(dir, name);
}

// The temporary files that cut changes of `base` left in `dir`.
struct Leftover {
  std::wstring name;
  leftovers::Kind kind;
  unsigned long long modified;  // FILETIME units
};
std::vector<Leftover> FindLeftovers(const std::wstring& dir, std::wstring_view base) {
  std::vector<Leftover> found;
  WIN32_FIND_DATAW entry;
  // The pattern may also match short (8.3) names: KindOf judges the long one.
  HANDLE search =
      FindFirstFileW(InFolder(dir, leftovers::TemporaryPrefix(base) + L"*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    const leftovers::Kind kind = leftovers::KindOf(std::wstring_view(entry.cFileName), base);
    if (kind == leftovers::Kind::Other || (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      continue;
    }
    const unsigned long long modified =
        static_cast<unsigned long long>(entry.ftLastWriteTime.dwHighDateTime) << 32 |
        entry.ftLastWriteTime.dwLowDateTime;
    found.push_back({entry.cFileName, kind, modified});
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return found;
}

// When `target` is missing, moves the newest complete one of the temporary files `found` in
// `dir` to it. False when that move failed: the leftovers must then stay, as they hold the
// only copy.
bool AdoptLeftover(const std::wstring& target, const std::wstring& dir,
                   const std::vector<Leftover>& found) {
  if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES ||
      GetLastError() != ERROR_FILE_NOT_FOUND) {
    return true;
  }
  const Leftover* newest = nullptr;
  for (const Leftover& l : found) {
    if (l.kind != leftovers::Kind::Done) continue;
    if (newest == nullptr || l.modified > newest->modified ||
        (l.modified == newest->modified && l.name > newest->name)) {
      newest = &l;
    }
  }
  if (newest == nullptr) return true;
  const std::wstring from = InFolder(dir, newest->name);
  return MoveFileExW(from.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

// Deletes the temporary files `found` in `dir` (the adopted one is gone already). Called with
// the file's lock held, so no live change is using any of them.
void RemoveLeftovers(const std::wstring& dir, const std::vector<Leftover>& found) {
  for (const Leftover& l : found) DeleteFileW(InFolder(dir, l.name).c_str());
}

// Creates the folder and the missing folders above it. True when it exists afterwards.
bool MakeFolders(const std::wstring& dir) {
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // https://learn.microsoft.com/windows/win32/api/shlobj_core/nf-shlobj_core-shcreatedirectoryexw
  const int made = SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
  return made == ERROR_SUCCESS || made == ERROR_ALREADY_EXISTS;
}

// Sleeps between tries of a move that a reader holds up for a moment: 1 ms at first, twice as
// long each time up to 50 ms, for at most `waitMs` in all.
class Patience {
 public:
  explicit Patience(unsigned waitMs) : waitMs_(waitMs), start_(GetTickCount64()) {}
  // Sleeps before the next try; false when the time is up.
  bool Wait() {
    const ULONGLONG waited = GetTickCount64() - start_;
    if (waited >= waitMs_) return false;
    Sleep(static_cast<DWORD>(std::min<ULONGLONG>(sleepMs_, waitMs_ - waited)));
    sleepMs_ = std::min<DWORD>(sleepMs_ * 2, 50);
    return true;
  }

 private:
  unsigned waitMs_;
  ULONGLONG start_;
  DWORD sleepMs_ = 1;
};

// An exclusive LockFileEx lock on the first byte of the lock file, held until the object
// goes. Byte-range locks belong to the handle, so two changes in one process exclude each
// other as two processes do; Windows drops the lock of a process that ends. When the lock is
// taken, a blocking LockFileEx waits for it at most `waitMs` (platform/bounded_wait.h); one that
// ends later closes its handle at once.
class LockFile {
 public:
  enum State { kHeld, kBusy, kFailed };

  LockFile(const std::wstring& path, unsigned waitMs)
      : file_(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr)) {
    if (!file_.Valid()) return;
    if (Take(file_.Get(), LOCKFILE_FAIL_IMMEDIATELY)) {
      state_ = kHeld;
      return;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return;
    const HANDLE file = file_.Get();
    switch (WaitAtMost(
        waitMs, [file] { return Take(file, 0); }, [file](bool) { CloseHandle(file); })) {
      case WaitEnd::Done:
        state_ = kHeld;
        return;
      case WaitEnd::TimedOut:
        state_ = kBusy;
        file_.Release();  // the waiting thread closes it
        return;
      case WaitEnd::Failed:
        return;
    }
  }
  ~LockFile() {
    if (state_ != kHeld) return;
    OVERLAPPED at{};
    UnlockFileEx(file_.Get(), 0, 1, 0, &at);
  }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  State Result() const { return state_; }

 private:
  static bool Take(HANDLE file, DWORD flags) {
    OVERLAPPED at{};
    // https://learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-lockfileex
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &at) != 0;
  }

  FileHandle file_;
  State state_ = kFailed;
};

ReadStatus ReadFile(const std::wstring& path, std::string& bytes) {
  bytes.clear();
  FileHandle file(OpenToRead(path));
  if (!file.Valid()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadStatus::Missing
                                                                          : ReadStatus::Failed;
  }
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.Get(), &size) && size.QuadPart > 0) {
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  std::vector<char> chunk(1 << 16);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.Get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
      bytes.clear();
      return ReadStatus::Failed;
    }
    if (got == 0) break;
    bytes.append(chunk.data(), got);
  }
  return ReadStatus::Ok;
}

// Moves `from` over the file `to`. A file that another program has open, even sharing
// deletion (another copy of this program reading it, for a moment), cannot be replaced under
// the classic rules of Windows volumes: the move is tried again for at most `waitMs`.
bool MoveOver(const std::wstring& from, const std::wstring& to, unsigned waitMs) {
  Patience patience(waitMs);
  for (;;) {
    // https://learn.microsoft.com/windows/win32/api/winbase/nf-winbase-movefileexw
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
    if (!patience.Wait()) return false;
  }
}

// Puts `bytes` in place of `target` (in `dir`, named `base`) through a temporary file: written
// under its "being written" name, flushed, moved to its "done" name and moved over the file
// (waiting at most `waitMs` for readers of the file).
bool ReplaceFile(const std::wstring& target, const std::wstring& dir, std::wstring_view base,
                 const std::string& bytes, unsigned waitMs) {
  // A read-only file is never replaced: Windows refuses to move a file over one, and the rule
  // holds whatever the file system underneath would allow.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
    return false;
  }

  std::wstring temp;
  FileHandle file(INVALID_HANDLE_VALUE);
  for (unsigned attempt = 0; attempt < 100 && !file.Valid(); ++attempt) {
    temp = TemporaryName(dir, base, attempt);
    const HANDLE made = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    file.Reset(made);
    if (!file.Valid() && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return false;
    }
  }
  if (!file.Valid()) return false;

  bool ok = WriteAll(file.Get(), bytes) && FlushFileBuffers(file.Get());
  if (!file.Close()) ok = false;
  const std::wstring done = leftovers::DoneName(temp);
  if (ok && MoveFileExW(temp.c_str(), done.c_str(), MOVEFILE_WRITE_THROUGH)) {
    temp = done;
    ok = MoveOver(temp, target, waitMs);
  } else {
    ok = false;
  }
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}

}  // namespace

HANDLE OpenToRead(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

Win32Files::Win32Files(unsigned lockWaitMs) : lockWaitMs_(lockWaitMs) {}

ReadStatus Win32Files::ReadAll(const std::string& path, std::string& bytes) {
  bytes.clear();
  std::wstring sys;
  if (!SystemPath(path, sys)) return path.empty() ? ReadStatus::Missing : ReadStatus::Failed;
  return ReadFile(sys, bytes);
}

UpdateResult Win32Files::Update(const std::string& path, const Change& change) {
  std::wstring target;
  if (!SystemPath(path, target)) return UpdateResult::Failed;
  const std::wstring dir = DirectoryOf(target);
  const std::size_t cut = target.find_last_of(L"\\/");
  const std::wstring base = cut == std::wstring::npos ? target : target.substr(cut + 1);
  if (base.empty() || !MakeFolders(dir)) return UpdateResult::Failed;

  const LockFile lock(InFolder(dir, leftovers::LockName(std::wstring_view(base))), lockWaitMs_);
  if (lock.Result() == LockFile::kBusy) return UpdateResult::Busy;
  if (lock.Result() != LockFile::kHeld) return UpdateResult::Failed;
  const std::vector<Leftover> found = FindLeftovers(dir, base);
  if (!AdoptLeftover(target, dir, found)) return UpdateResult::Failed;
  RemoveLeftovers(dir, found);

  std::string bytes;
  const ReadStatus status = ReadFile(target, bytes);
  if (status == ReadStatus::Failed) return UpdateResult::Unreadable;
  const std::optional<std::string> content = change(status, bytes);
  if (!content) return UpdateResult::Done;
  return ReplaceFile(target, dir, base, *content, lockWaitMs_) ? UpdateResult::Done
                                                               : UpdateResult::Failed;
}

}  // namespace sb::win32
