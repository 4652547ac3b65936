// PosixFiles on real temporary files: what ReadAll reports, and that Replace either puts the
// whole new content in place or changes nothing.
#include "platform/posix/posix_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

TEST_F(PosixFilesTest, ReadAllGivesEveryByte) {
  std::string content = "[\xD2\xF4\xC0\xD6]\r\na=b\r\n";
  content += std::string("\0\xFF", 2);
  content += std::string(200000, 'x');  // more than one read
  Write(Path("music.ini"), content);
  Write(Path("empty.ini"), "");

  std::string bytes = "stale";
  EXPECT_EQ(files_.ReadAll(Path("music.ini"), bytes), ReadStatus::Ok);
  EXPECT_EQ(bytes, content);
  EXPECT_EQ(files_.ReadAll(Path("empty.ini"), bytes), ReadStatus::Ok);
  EXPECT_EQ(bytes, "");
}

TEST_F(PosixFilesTest, ReadAllTellsMissingFromUnreadable) {
  Write(Path("file"), "x");
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  struct Row {
    std::string path;
    ReadStatus status;
  };
  const Row rows[] = {
      {Path("none.ini"), ReadStatus::Missing},
      {Path("nodir/music.ini"), ReadStatus::Missing},
      {Path("file/music.ini"), ReadStatus::Missing},  // a file on the way (ENOTDIR)
      {"", ReadStatus::Missing},
      {Path("folder"), ReadStatus::Failed},
      {Path("fifo"), ReadStatus::Failed},  // refused without waiting for a writer
      {Path("file") + std::string(1, '\0') + "x", ReadStatus::Failed},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    std::string bytes = "stale";
    EXPECT_EQ(files_.ReadAll(r.path, bytes), r.status);
    EXPECT_EQ(bytes, "");
  }
}

TEST_F(PosixFilesTest, ReplaceCreatesTheFileWithUmaskModeAndNoLeftovers) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const std::string content = "[a]\r\nx=1\r\n" + std::string(300000, 'y');
  ASSERT_TRUE(files_.Replace(Path("music.ini"), content));
  EXPECT_EQ(Contents(Path("music.ini")), content);
  EXPECT_EQ(Mode(Path("music.ini")), 0644u & ~mask);
  EXPECT_EQ(Names(), std::vector<std::string>{"music.ini"});

  ASSERT_TRUE(files_.Replace(Path("music.ini"), ""));
  EXPECT_EQ(Contents(Path("music.ini")), "");
  EXPECT_EQ(Names(), std::vector<std::string>{"music.ini"});
}

TEST_F(PosixFilesTest, ReplaceKeepsTheModeOfTheFile) {
  for (unsigned mode : {0600u, 0640u, 0664u}) {
    SCOPED_TRACE(mode);
    Write(Path("music.ini"), "old");
    ASSERT_EQ(::chmod(Path("music.ini").c_str(), mode), 0);
    ASSERT_TRUE(files_.Replace(Path("music.ini"), "new"));
    EXPECT_EQ(Contents(Path("music.ini")), "new");
    EXPECT_EQ(Mode(Path("music.ini")), mode);
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"music.ini"});
}

TEST_F(PosixFilesTest, ReplaceThatCannotWriteChangesNothing) {
  Write(Path("file"), "keep");
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0755), 0);
  Write(Path("folder/inner"), "inner");
  const std::string rows[] = {
      Path("nodir/music.ini"),  // the directory does not exist: nothing is created
      Path("file/music.ini"),   // a file where the directory should be
      Path("folder"),           // a directory is never replaced
      Path("folder/"),         "", Path("file") + std::string(1, '\0') + "x",
  };
  for (const std::string& path : rows) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(files_.Replace(path, "new"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"file", "folder"}));
    EXPECT_EQ(Contents(Path("file")), "keep");
    EXPECT_EQ(Contents(Path("folder/inner")), "inner");
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("folder")), fs::directory_iterator()), 1);
  }
}

// A write that fails half-way (here: the file size limit, which holds even for root) leaves
// the old file as it was and removes the temporary file.
TEST_F(PosixFilesTest, ReplaceThatFailsWhileWritingKeepsTheOldFile) {
  Write(Path("music.ini"), "[a]\r\nold=1\r\n");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool replaced = files_.Replace(Path("music.ini"), std::string(10000, 'z'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(replaced);
  EXPECT_EQ(Contents(Path("music.ini")), "[a]\r\nold=1\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"music.ini"});
}

TEST_F(PosixFilesTest, ReplaceThroughASymbolicLinkKeepsTheLink) {
  ASSERT_EQ(::mkdir(Path("real").c_str(), 0755), 0);
  Write(Path("real/music.ini"), "old");
  ASSERT_EQ(::symlink("real/music.ini", Path("music.ini").c_str()), 0);
  ASSERT_TRUE(files_.Replace(Path("music.ini"), "new"));
  EXPECT_TRUE(fs::is_symlink(Path("music.ini")));
  EXPECT_EQ(Contents(Path("real/music.ini")), "new");
  EXPECT_EQ(Names(), (std::vector<std::string>{"music.ini", "real"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("real")), fs::directory_iterator()), 1);

  // A loop of links names no file: nothing is written.
  ASSERT_EQ(::symlink("loop", Path("loop").c_str()), 0);
  EXPECT_FALSE(files_.Replace(Path("loop"), "new"));
  EXPECT_EQ(Names(), (std::vector<std::string>{"loop", "music.ini", "real"}));
}

TEST_F(PosixFilesTest, GbkPathsNameUtf8FilesOnDisk) {
  // "音乐 1.ini" in GBK; on disk the name is UTF-8.
  const std::string gbkName = "\xD2\xF4\xC0\xD6 1.ini";
  const std::string utf8Name = "\xE9\x9F\xB3\xE4\xB9\x90 1.ini";
  ASSERT_TRUE(files_.Replace(Path(gbkName), "a=b\r\n"));
  EXPECT_EQ(Names(), std::vector<std::string>{utf8Name});
  std::string bytes;
  EXPECT_EQ(files_.ReadAll(Path(gbkName), bytes), ReadStatus::Ok);
  EXPECT_EQ(bytes, "a=b\r\n");
}

}  // namespace
