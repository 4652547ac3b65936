#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/encoding.h"

namespace sb {
namespace {

// The file-system name of a GBK path; false when it cannot name a file (empty, or holding a
// zero byte that would cut the name short).
bool SystemPath(const std::string& gbk, std::string& out) {
  if (gbk.empty() || gbk.find('\0') != std::string::npos) return false;
  out = GbkToFileName(gbk);
  return out.find('\0') == std::string::npos;
}

int CloseFd(int fd) {
  // Linux closes the descriptor even when close() reports EINTR: never retry.
  return ::close(fd);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The target a write must land on: a symbolic link is followed to the file it names, so
// replacing the file keeps the link. A dangling link resolves to its (missing) target path.
std::string ResolveTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    char buf[PATH_MAX];
    ssize_t n = ::readlink(current.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return current;
    std::string link(buf, static_cast<size_t>(n));
    if (link.front() != '/') {
      size_t slash = current.rfind('/');
      if (slash != std::string::npos) link = current.substr(0, slash + 1) + link;
    }
    current = link;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
  }
  return current;  // a loop of links: stat() then fails with ELOOP and Replace gives up
}

// Our own files beside a file: ".<name>.lock" and the temporary files ".<name>.sb~XXXXXX"
// (the name cut to 200 bytes, to stay within NAME_MAX however long it is).
std::string HiddenPrefix(std::string_view base) {
  if (base.size() > 200) base = base.substr(0, 200);
  return "." + std::string(base);
}
constexpr std::string_view kTemporaryMark = ".sb~";
constexpr std::size_t kTemporaryLetters = 6;
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// A name for the temporary file that is unlikely to be taken; O_EXCL settles clashes.
std::string TemporaryName(const std::string& dir, std::string_view base, unsigned attempt) {
  // <chrono> is avoided: it does not compile under the GBK execution character set.
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  unsigned long long seed = static_cast<unsigned long long>(now.tv_nsec) ^
                            static_cast<unsigned long long>(now.tv_sec) << 30 ^
                            static_cast<unsigned long long>(::getpid()) << 40 ^
                            attempt * 0x9E3779B97F4A7C15ull;
  std::string name = dir + HiddenPrefix(base) + std::string(kTemporaryMark);
  for (std::size_t i = 0; i < kTemporaryLetters; ++i) {
    seed ^= seed >> 33;
    seed *= 0xFF51AFD7ED558CCDull;
    seed ^= seed >> 29;
    name += kLetters[seed % (sizeof kLetters - 1)];
  }
  return name;
}

// Removes the temporary files that killed changes of `base` left in `dir`. Called with the
// file's lock held, so no live change is using any of them.
void RemoveLeftovers(const std::string& dir, std::string_view base) {
  const std::string prefix = HiddenPrefix(base) + std::string(kTemporaryMark);
  DIR* folder = ::opendir(dir.empty() ? "." : dir.c_str());
  if (folder == nullptr) return;
  while (const struct dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + kTemporaryLetters ||
        name.substr(0, prefix.size()) != prefix ||
        name.find_first_not_of(kLetters, prefix.size()) != std::string_view::npos) {
      continue;
    }
    (void)::unlinkat(::dirfd(folder), entry->d_name, 0);
  }
  ::closedir(folder);
}

// Creates the folder and the missing folders above it, as "mkdir -p" does, with mode 0700
// for those it makes. True when the folder exists afterwards.
bool MakeFolders(const std::string& dir) {
  std::string path = dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path == "/") return true;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (errno != ENOENT) return false;
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && !MakeFolders(path.substr(0, slash + 1))) return false;
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An exclusive flock on the lock file, held until the object goes. flock locks belong to the
// open file, so two changes in one process exclude each other as two processes do; the kernel
// drops the lock of a process that dies.
class LockFile {
 public:
  explicit LockFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        CloseFd(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~LockFile() {
    if (fd_ >= 0) CloseFd(fd_);  // closing the file releases the lock
  }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

void SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The rename has happened; a file system that cannot sync a directory still holds the file.
  (void)::fsync(fd);
  CloseFd(fd);
}

ReadStatus ReadFile(const std::string& sys, std::string& bytes) {
  bytes.clear();
  // O_NONBLOCK keeps a FIFO without a writer from blocking the open; it is refused below.
  int fd = ::open(sys.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Failed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    CloseFd(fd);
    return ReadStatus::Failed;
  }
  // Read straight into the string, sized from the file. What a writer appends meanwhile is
  // read after it, through a small buffer, so that the usual end of file costs no copy.
  std::string data(st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0, '\0');
  size_t used = 0;
  char more[4096];
  for (;;) {
    const bool inData = used < data.size();
    ssize_t n =
        inData ? ::read(fd, data.data() + used, data.size() - used) : ::read(fd, more, sizeof more);
    if (n < 0) {
      if (errno == EINTR) continue;
      CloseFd(fd);
      return ReadStatus::Failed;
    }
    if (n == 0) break;
    if (!inData) data.append(more, static_cast<size_t>(n));
    used += static_cast<size_t>(n);
  }
  data.resize(used);
  CloseFd(fd);
  bytes = std::move(data);
  return ReadStatus::Ok;
}

// Puts `bytes` in place of `target` (in `dir`, named `base`) through a temporary file.
bool ReplaceFile(const std::string& target, const std::string& dir, std::string_view base,
                 const std::string& bytes) {
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return false;      // e.g. a file on the way
  if (exists && !S_ISREG(st.st_mode)) return false;  // never replace a directory or a device

  std::string temp;
  int fd = -1;
  for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TemporaryName(dir, base, attempt);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0 && errno != EEXIST && errno != EINTR) return false;
  }
  if (fd < 0) return false;

  bool ok = WriteAll(fd, bytes);
  if (ok && exists) ok = ::fchmod(fd, st.st_mode & 0777) == 0;
  if (ok) ok = ::fsync(fd) == 0;
  if (CloseFd(fd) != 0) ok = false;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  SyncDirectory(dir);
  return true;
}

}  // namespace

ReadStatus PosixFiles::ReadAll(const std::string& path, std::string& bytes) {
  bytes.clear();
  std::string sys;
  if (!SystemPath(path, sys)) return path.empty() ? ReadStatus::Missing : ReadStatus::Failed;
  return ReadFile(sys, bytes);
}

UpdateResult PosixFiles::Update(const std::string& path, const Change& change) {
  std::string sys;
  if (!SystemPath(path, sys)) return UpdateResult::Failed;
  const std::string target = ResolveTarget(sys);
  if (target.empty() || target.back() == '/') return UpdateResult::Failed;
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return UpdateResult::Failed;  // a loop of links

  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string_view base = std::string_view(target).substr(dir.size());
  if (!MakeFolders(dir)) return UpdateResult::Failed;

  const LockFile lock(dir + HiddenPrefix(base) + ".lock");
  if (!lock.Held()) return UpdateResult::Failed;
  RemoveLeftovers(dir, base);

  std::string bytes;
  const ReadStatus status = ReadFile(target, bytes);
  if (status == ReadStatus::Failed) return UpdateResult::Unreadable;
  const std::optional<std::string> content = change(status, bytes);
  if (!content) return UpdateResult::Done;
  return ReplaceFile(target, dir, base, *content) ? UpdateResult::Done : UpdateResult::Failed;
}

}  // namespace sb
