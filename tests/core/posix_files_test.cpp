// What PosixFiles does beyond the contract every Files keeps (files_contract_test.cpp): file
// modes, symbolic links, a write that fails half-way, names that are not UTF-8, and changes
// killed midway. Two processes adding at once: store_test.cpp.
#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "platform/posix/regular_file.h"

namespace {

namespace fs = std::filesystem;
using sb::ReadStatus;

class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "sb-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Replaces the file's content through Update.
  bool Put(const std::string& path, const std::string& bytes) {
    return files_.Update(path, [&](ReadStatus, const std::string&) {
      return std::optional<std::string>(bytes);
    }) == sb::UpdateResult::Done;
  }

  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  fs::path dir_;
  sb::PosixFiles files_;
};

// A FIFO without a writer is refused at once rather than waited for.
TEST_F(PosixFilesTest, AFifoIsUnreadableWithoutWaiting) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  std::string bytes = "stale";
  EXPECT_EQ(files_.ReadAll(Path("fifo"), bytes), ReadStatus::Failed);
  EXPECT_EQ(bytes, "");
  EXPECT_FALSE(Put(Path("fifo"), "new"));
}

// The open that PosixFiles and the Linux decoders share: a regular file is opened in blocking
// mode, anything else is refused at once, and errno tells a missing file from the rest.
TEST_F(PosixFilesTest, OnlyARegularFileIsOpened) {
  Write(Path("file"), "abc");
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0755), 0);
  struct Row {
    std::string name;
    int error;  // 0: opened
  };
  const Row rows[] = {
      {"file", 0}, {"fifo", EINVAL}, {"folder", EINVAL}, {"none", ENOENT}, {"file/x", ENOTDIR},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    struct stat st {};
    errno = 0;
    const int fd = sb::OpenRegularFile(Path(r.name), st);
    if (r.error != 0) {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, r.error);
      continue;
    }
    ASSERT_GE(fd, 0);
    EXPECT_EQ(st.st_size, 3);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "left non-blocking";
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
  }
}

TEST_F(PosixFilesTest, ModesOfNewAndReplacedFilesAndFolders) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_TRUE(Put(Path("music.ini"), "x"));
  EXPECT_EQ(Mode(Path("music.ini")), 0644u & ~mask);
  EXPECT_EQ(Mode(Path(".music.ini.lock")), 0600u & ~mask);
  for (unsigned mode : {0600u, 0640u, 0664u}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(Path("music.ini").c_str(), mode), 0);
    ASSERT_TRUE(Put(Path("music.ini"), "new"));
    EXPECT_EQ(Contents(Path("music.ini")), "new");
    EXPECT_EQ(Mode(Path("music.ini")), mode);
  }
  // Folders made on the way are the user's own (0700), as the XDG rules ask.
  ASSERT_TRUE(Put(Path("config/vornel-soundboard/music.ini"), "x"));
  EXPECT_EQ(Mode(Path("config")), 0700u & ~mask);
  EXPECT_EQ(Mode(Path("config/vornel-soundboard")), 0700u & ~mask);
}

// A write that fails half-way (here: the file size limit, which holds even for root) leaves
// the old file as it was and removes the temporary file.
TEST_F(PosixFilesTest, AWriteThatFailsHalfWayKeepsTheOldFile) {
  Write(Path("music.ini"), "[a]\r\nold=1\r\n");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool replaced = Put(Path("music.ini"), std::string(10000, 'z'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(replaced);
  EXPECT_EQ(Contents(Path("music.ini")), "[a]\r\nold=1\r\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{".music.ini.lock", "music.ini"}));
}

TEST_F(PosixFilesTest, UpdateThroughASymbolicLinkKeepsTheLink) {
  ASSERT_EQ(::mkdir(Path("real").c_str(), 0755), 0);
  Write(Path("real/music.ini"), "old");
  ASSERT_EQ(::symlink("real/music.ini", Path("music.ini").c_str()), 0);
  ASSERT_TRUE(Put(Path("music.ini"), "new"));
  EXPECT_TRUE(fs::is_symlink(Path("music.ini")));
  EXPECT_EQ(Contents(Path("real/music.ini")), "new");
  EXPECT_EQ(Names(), (std::vector<std::string>{"music.ini", "real"}));

  // A loop of links names no file: nothing is written.
  ASSERT_EQ(::symlink("loop", Path("loop").c_str()), 0);
  EXPECT_FALSE(Put(Path("loop"), "new"));
  EXPECT_FALSE(Put(Path("loop") + "/x.ini", "new"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"loop", "music.ini", "real"}));
}

// GBK paths name UTF-8 files; a folder whose name is GBK bytes (not UTF-8, as archives made
// on Chinese Windows unpack) is reached through FileNameToGbk, byte for byte.
TEST_F(PosixFilesTest, NamesAreUtf8AndFoldersKeepTheirBytes) {
  // "音乐 1.ini" in GBK; on disk the name is UTF-8.
  ASSERT_TRUE(Put(Path("\xD2\xF4\xC0\xD6 1.ini"), "a=b\r\n"));
  EXPECT_TRUE(fs::exists(Path("\xE9\x9F\xB3\xE4\xB9\x90 1.ini")));

  const std::string rawFolder = Path("\xD2\xF4\xC0\xD6\xFF");  // GBK bytes and a stray 0xFF
  ASSERT_EQ(::mkdir(rawFolder.c_str(), 0755), 0);
  const std::string ini = sb::FileNameToGbk(rawFolder) + "/music.ini";
  ASSERT_TRUE(Put(ini, "x=1\r\n"));
  EXPECT_EQ(Contents(rawFolder + "/music.ini"), "x=1\r\n");
  std::string bytes;
  EXPECT_EQ(files_.ReadAll(ini, bytes), ReadStatus::Ok);
  EXPECT_EQ(bytes, "x=1\r\n");
  EXPECT_EQ(Names(),
            (std::vector<std::string>{".\xE9\x9F\xB3\xE4\xB9\x90 1.ini.lock",
                                      "\xD2\xF4\xC0\xD6\xFF", "\xE9\x9F\xB3\xE4\xB9\x90 1.ini"}));
}

// A program killed in the middle of a change (here: a child process that changes a 4 MB file
// in a loop, killed at moments spread over one change) never leaves the file half-written,
// and the next change removes the temporary file it left. Kills that fall outside the write
// leave nothing; the loop runs until enough of them left a temporary file.
TEST_F(PosixFilesTest, AChangeKilledMidwayLeavesNothingAfterTheNextOne) {
  const std::string path = Path("music.ini");
  const std::string a(4 << 20, 'a'), b(4 << 20, 'b');
  struct timespec start {
  }, end{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  ASSERT_TRUE(Put(path, a));
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  // How long one change takes here; the kills are spread over twice that.
  const long changeUs = std::max(
      1000L, (end.tv_sec - start.tv_sec) * 1000000L + (end.tv_nsec - start.tv_nsec) / 1000L);
  auto temporaries = [&] {
    int n = 0;
    for (const std::string& name : Names()) n += name.rfind(".music.ini.sb~", 0) == 0;
    return n;
  };
  int kills = 0, leftBehind = 0;
  for (; kills < 200 && leftBehind < 20; ++kills) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      sb::PosixFiles files;
      for (unsigned i = 0;; ++i) {
        files.Update(path, [&](ReadStatus, const std::string&) {
          return std::optional<std::string>(i % 2 ? a : b);
        });
        if (i == 0) (void)!::write(ready[1], "x", 1);  // it runs: the kill may come
      }
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(changeUs * (kills % 16) / 8));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const std::string now = Contents(path);
    ASSERT_TRUE(now == a || now == b) << "a half-written file of " << now.size() << " bytes";
    leftBehind += temporaries() > 0;
    ASSERT_TRUE(Put(path, a));  // the kernel dropped the dead child's lock
    ASSERT_EQ(temporaries(), 0) << "after kill " << kills + 1;
  }
  std::printf("[ figures  ] %d kills, %d left a temporary file; none left after the next change\n",
              kills, leftBehind);
  EXPECT_GT(leftBehind, 0) << "no kill fell inside a write";
}

}  // namespace
