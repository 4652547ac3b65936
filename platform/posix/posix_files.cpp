#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "base/encoding.h"
#include "platform/bounded_wait.h"
#include "platform/leftover_names.h"
#include "platform/posix/regular_file.h"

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

// A name for a "being written" temporary file (platform/leftover_names.h) that is unlikely to be
// taken; O_EXCL settles clashes.
std::string TemporaryName(const std::string& dir, std::string_view base, unsigned attempt) {
  // <chrono> is avoided: it does not compile under the GBK execution character set.
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  unsigned long long seed = static_cast<unsigned long long>(now.tv_nsec) ^
                            static_cast<unsigned long long>(now.tv_sec) << 30 ^
                            static_cast<unsigned long long>(::getpid()) << 40 ^
                            attempt * 0x9E3779B97F4A7C15ull;
  std::string name = dir + leftovers::TemporaryPrefix(base);
  for (std::size_t i = 0; i < leftovers::kLetterCount; ++i) {
    seed ^= seed >> 33;
    seed *= 0xFF51AFD7ED558CCDull;
    seed ^= seed >> 29;
    name += leftovers::kLetters[seed % (sizeof leftovers::kLetters - 1)];
  }
  return name;
}

void SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // A file system that cannot sync a directory still holds the renamed file.
  (void)::fsync(fd);
  CloseFd(fd);
}

// The temporary files that cut changes of `base` left in `dir`.
struct Leftover {
  std::string name;
  leftovers::Kind kind;
  struct timespec modified;
};
std::vector<Leftover> FindLeftovers(const std::string& dir, std::string_view base) {
  std::vector<Leftover> found;
  DIR* folder = ::opendir(dir.empty() ? "." : dir.c_str());
  if (folder == nullptr) return found;
  while (const struct dirent* entry = ::readdir(folder)) {
    const leftovers::Kind kind = leftovers::KindOf(std::string_view(entry->d_name), base);
    if (kind == leftovers::Kind::Other) continue;
    struct stat st {};
    if (::fstatat(::dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
      continue;
    }
    found.push_back({entry->d_name, kind, st.st_mtim});
  }
  ::closedir(folder);
  return found;
}

// When `target` is missing, renames the newest complete one of the temporary files `found` in
// `dir` over it. False when that rename failed: the leftovers must then stay, as they hold the
// only copy.
bool AdoptLeftover(const std::string& target, const std::string& dir,
                   const std::vector<Leftover>& found) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 || errno != ENOENT) return true;
  const Leftover* newest = nullptr;
  for (const Leftover& l : found) {
    if (l.kind != leftovers::Kind::Done) continue;
    if (newest == nullptr || l.modified.tv_sec > newest->modified.tv_sec ||
        (l.modified.tv_sec == newest->modified.tv_sec &&
         (l.modified.tv_nsec > newest->modified.tv_nsec ||
          (l.modified.tv_nsec == newest->modified.tv_nsec && l.name > newest->name)))) {
      newest = &l;
    }
  }
  if (newest == nullptr) return true;
  if (::rename((dir + newest->name).c_str(), target.c_str()) != 0) return false;
  SyncDirectory(dir);
  return true;
}

// Removes the temporary files `found` in `dir` (the adopted one is gone already). Called with
// the file's lock held, so no live change is using any of them.
void RemoveLeftovers(const std::string& dir, const std::vector<Leftover>& found) {
  for (const Leftover& l : found) (void)::unlink((dir + l.name).c_str());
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
// drops the lock of a process that dies. When the lock is taken, a blocking flock waits for it
// at most `waitMs` (platform/bounded_wait.h); one that ends later closes its file at once.
class LockFile {
 public:
  enum State { kHeld, kBusy, kFailed };

  LockFile(const std::string& path, unsigned waitMs) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    if (Take(fd_, LOCK_NB)) {
      state_ = kHeld;
      return;
    }
    if (errno == EWOULDBLOCK) {
      const int fd = fd_;
      switch (WaitAtMost(
          waitMs, [fd] { return Take(fd, 0); }, [fd](bool) { CloseFd(fd); })) {
        case WaitEnd::Done:
          state_ = kHeld;
          return;
        case WaitEnd::TimedOut:
          state_ = kBusy;
          fd_ = -1;  // the waiting thread closes it
          return;
        case WaitEnd::Failed:
          break;
      }
    }
    CloseFd(fd_);
    fd_ = -1;
  }
  ~LockFile() {
    if (fd_ >= 0) CloseFd(fd_);  // closing the file releases the lock
  }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  State Result() const { return state_; }

 private:
  static bool Take(int fd, int flags) {
    for (;;) {
      if (::flock(fd, LOCK_EX | flags) == 0) return true;
      if (errno != EINTR) return false;
    }
  }

  int fd_ = -1;
  State state_ = kFailed;
};

ReadStatus ReadFile(const std::string& sys, std::string& bytes) {
  bytes.clear();
  struct stat st {};
  const int fd = OpenRegularFile(sys, st);
  if (fd < 0) {
    return (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Failed;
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

// Puts `bytes` in place of `target` (in `dir`, named `base`) through a temporary file: written
// under its "being written" name, flushed, renamed to its "done" name (the folder flushed too,
// so that the "done" name is on the disk before the file can go) and renamed over the file.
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
  const std::string done = leftovers::DoneName(temp);
  if (ok && ::rename(temp.c_str(), done.c_str()) == 0) {
    temp = done;
    SyncDirectory(dir);
    ok = ::rename(temp.c_str(), target.c_str()) == 0;
  } else {
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  SyncDirectory(dir);
  return true;
}

}  // namespace

PosixFiles::PosixFiles(unsigned lockWaitMs) : lockWaitMs_(lockWaitMs) {}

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
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return UpdateResult::Failed;  // a loop of links
  }

  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string_view base = std::string_view(target).substr(dir.size());
  if (!MakeFolders(dir)) return UpdateResult::Failed;

  const LockFile lock(dir + leftovers::LockName(base), lockWaitMs_);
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
  return ReplaceFile(target, dir, base, *content) ? UpdateResult::Done : UpdateResult::Failed;
}

}  // namespace sb
