// What every `Files` promises, as typed GoogleTest suites that each implementation's test
// program instantiates with an environment of its own:
//
//   class Env {
//    public:
//     Env();                              // a fresh, empty folder (removed by ~Env)
//     sb::Files& files();
//     // `name` in that folder ("a/b": a folder on the way), as the core's GBK path. The
//     // other members take such paths and give names in GBK too.
//     std::string Path(const std::string& name);
//     void Write(const std::string& path, const std::string& bytes);
//     std::optional<std::string> Contents(const std::string& path);  // nullopt: no such file
//     void MakeFolder(const std::string& path);
//     std::vector<std::string> Names();   // the names in the folder, sorted
//     // The files that Update keeps beside `name` (its lock file), and names that a change
//     // of `name` killed before its rename leaves behind, and names that merely look alike.
//     std::vector<std::string> KeptBeside(const std::string& name);
//     std::vector<std::string> Leftovers(const std::string& name);
//     std::vector<std::string> Lookalikes(const std::string& name);
//   };
//
// FilesContract holds for every implementation, the in-memory fake included;
// DiskFilesContract for those on a real file system.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"

namespace sb::contract {

template <typename Env>
class FilesContract : public ::testing::Test {
 protected:
  Files& files() { return env_.files(); }
  std::string Path(const std::string& name) { return env_.Path(name); }
  // `names` and the files Update keeps beside each, sorted.
  std::vector<std::string> WithKept(std::vector<std::string> names) {
    const std::vector<std::string> files = names;
    for (const std::string& name : files) {
      for (std::string kept : env_.KeptBeside(name)) names.push_back(std::move(kept));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // A change that records what it was given and answers `answer`.
  Files::Change Answer(std::optional<std::string> answer) {
    return [this, answer](ReadStatus status, const std::string& bytes) {
      seen_.push_back({status, bytes});
      return answer;
    };
  }
  struct Seen {
    ReadStatus status;
    std::string bytes;
  };

  Env env_;
  std::vector<Seen> seen_;
};

TYPED_TEST_SUITE_P(FilesContract);

TYPED_TEST_P(FilesContract, ReadAllGivesEveryByte) {
  std::string content = "[\xD2\xF4\xC0\xD6]\r\na=b\r\n";
  content += std::string("\0\xFF", 2);
  content += std::string(200000, 'x');  // more than one read
  // "音乐 列表.ini" in GBK.
  for (const std::string name : {"music.ini", "\xD2\xF4\xC0\xD6 \xC1\xD0\xB1\xED.ini"}) {
    SCOPED_TRACE(name);
    this->env_.Write(this->Path(name), content);
    std::string bytes = "stale";
    EXPECT_EQ(this->files().ReadAll(this->Path(name), bytes), ReadStatus::Ok);
    EXPECT_TRUE(bytes == content) << bytes.size() << " bytes read";
  }
  this->env_.Write(this->Path("empty.ini"), "");
  std::string bytes = "stale";
  EXPECT_EQ(this->files().ReadAll(this->Path("empty.ini"), bytes), ReadStatus::Ok);
  EXPECT_EQ(bytes, "");
}

TYPED_TEST_P(FilesContract, ReadAllOfNoFileIsMissing) {
  for (const std::string& path :
       {this->Path("none.ini"), this->Path("nodir/music.ini"), std::string()}) {
    SCOPED_TRACE(path);
    std::string bytes = "stale";
    EXPECT_EQ(this->files().ReadAll(path, bytes), ReadStatus::Missing);
    EXPECT_EQ(bytes, "");
  }
}

// The change sees what the file holds, and the file then holds what the change made of it.
TYPED_TEST_P(FilesContract, UpdateCreatesAndReplacesTheWholeFile) {
  const std::string path = this->Path("music.ini");
  const std::string big = "[a]\r\nx=1\r\n" + std::string(300000, 'y');
  ASSERT_EQ(this->files().Update(path, this->Answer(big)), UpdateResult::Done);
  ASSERT_EQ(this->files().Update(path, this->Answer("new")), UpdateResult::Done);
  ASSERT_EQ(this->files().Update(path, this->Answer("")), UpdateResult::Done);
  ASSERT_EQ(this->files().Update(path, this->Answer(std::nullopt)), UpdateResult::Done);
  ASSERT_EQ(this->seen_.size(), 4u);
  EXPECT_EQ(this->seen_[0].status, ReadStatus::Missing);
  EXPECT_EQ(this->seen_[0].bytes, "");
  EXPECT_EQ(this->seen_[1].status, ReadStatus::Ok);
  EXPECT_TRUE(this->seen_[1].bytes == big)
      << "the change saw " << this->seen_[1].bytes.size() << " bytes";
  EXPECT_EQ(this->seen_[2].bytes, "new");
  EXPECT_EQ(this->seen_[3].status, ReadStatus::Ok);
  EXPECT_EQ(this->seen_[3].bytes, "");
  EXPECT_EQ(this->env_.Contents(path), std::optional<std::string>(""));
  EXPECT_EQ(this->env_.Names(), this->WithKept({"music.ini"})) << "no temporary file is left";
}

TYPED_TEST_P(FilesContract, AChangeThatDeclinesLeavesTheFileAsItWas) {
  EXPECT_EQ(this->files().Update(this->Path("none.ini"), this->Answer(std::nullopt)),
            UpdateResult::Done);
  EXPECT_EQ(this->env_.Contents(this->Path("none.ini")), std::nullopt) << "no file is created";
  this->env_.Write(this->Path("music.ini"), "old");
  EXPECT_EQ(this->files().Update(this->Path("music.ini"), this->Answer(std::nullopt)),
            UpdateResult::Done);
  EXPECT_EQ(this->env_.Contents(this->Path("music.ini")), std::optional<std::string>("old"));
}

// Two changes at once, from two threads of one program: each waits for the other, so every
// appended line survives. (Two processes are the same case for the lock; the POSIX tests
// run that too.)
TYPED_TEST_P(FilesContract, SimultaneousUpdatesLoseNothing) {
  const std::string path = this->Path("music.ini");
  constexpr int kEach = 150;
  auto adder = [&](char who) {
    for (int i = 0; i < kEach; ++i) {
      const std::string line = who + std::to_string(i) + "\r\n";
      this->files().Update(path, [&](ReadStatus, const std::string& bytes) {
        return std::optional<std::string>(bytes + line);
      });
    }
  };
  std::thread a(adder, 'a'), b(adder, 'b');
  a.join();
  b.join();
  const std::string content = this->env_.Contents(path).value_or("");
  std::size_t size = 0;
  for (char who : {'a', 'b'}) {
    for (int i = 0; i < kEach; ++i) {
      const std::string line = who + std::to_string(i) + "\r\n";
      size += line.size();
      EXPECT_NE(content.find(line), std::string::npos) << "lost: " << line;
    }
  }
  EXPECT_EQ(content.size(), size) << "no line twice";
}

REGISTER_TYPED_TEST_SUITE_P(FilesContract, ReadAllGivesEveryByte, ReadAllOfNoFileIsMissing,
                            UpdateCreatesAndReplacesTheWholeFile,
                            AChangeThatDeclinesLeavesTheFileAsItWas,
                            SimultaneousUpdatesLoseNothing);

template <typename Env>
class DiskFilesContract : public FilesContract<Env> {};

TYPED_TEST_SUITE_P(DiskFilesContract);

TYPED_TEST_P(DiskFilesContract, ReadAllTellsMissingFromUnreadable) {
  this->env_.Write(this->Path("file"), "x");
  this->env_.MakeFolder(this->Path("folder"));
  struct Row {
    std::string path;
    ReadStatus status;
  };
  const Row rows[] = {
      {this->Path("file/music.ini"), ReadStatus::Missing},  // a file on the way
      {this->Path("folder"), ReadStatus::Failed},
      // A zero byte would cut the path short and name another file.
      {this->Path("file") + std::string(1, '\0') + "x", ReadStatus::Failed},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    std::string bytes = "stale";
    EXPECT_EQ(this->files().ReadAll(r.path, bytes), r.status);
    EXPECT_EQ(bytes, "");
  }
}

TYPED_TEST_P(DiskFilesContract, UpdateCreatesMissingFolders) {
  const std::string path = this->Path("a/b/music.ini");
  ASSERT_EQ(this->files().Update(path, this->Answer("x=1\r\n")), UpdateResult::Done);
  EXPECT_EQ(this->env_.Contents(path), std::optional<std::string>("x=1\r\n"));
  EXPECT_EQ(this->env_.Names(), std::vector<std::string>{"a"});
}

// Whatever the change answers, a path that names no file it may replace changes nothing and
// leaves no temporary file.
TYPED_TEST_P(DiskFilesContract, AnUpdateThatCannotWriteChangesNothing) {
  this->env_.Write(this->Path("file"), "keep");
  this->env_.MakeFolder(this->Path("folder"));
  this->env_.Write(this->Path("folder/inner"), "inner");
  const std::vector<std::string> before = this->env_.Names();
  const std::string rows[] = {
      this->Path("file/music.ini"),  // a file where a folder should be
      this->Path("folder"),          // a folder is never replaced
      this->Path("file") + std::string(1, '\0') + "x",
      "",
  };
  for (const std::string& path : rows) {
    SCOPED_TRACE(path);
    this->seen_.clear();
    EXPECT_NE(this->files().Update(path, this->Answer("new")), UpdateResult::Done);
    for (const auto& seen : this->seen_) EXPECT_NE(seen.status, ReadStatus::Ok);
    EXPECT_EQ(this->env_.Contents(this->Path("file")), std::optional<std::string>("keep"));
    EXPECT_EQ(this->env_.Contents(this->Path("folder/inner")), std::optional<std::string>("inner"));
  }
  // Only the lock file of the folder's own update may have appeared.
  std::vector<std::string> names = this->env_.Names();
  const std::vector<std::string> kept = this->env_.KeptBeside("folder");
  names.erase(std::remove_if(names.begin(), names.end(),
                             [&](const std::string& n) {
                               return std::find(kept.begin(), kept.end(), n) != kept.end();
                             }),
              names.end());
  EXPECT_EQ(names, before);
}

// A change killed between creating its temporary file and the rename leaves that file
// behind; the next change of the same file removes it, and nothing that only looks alike.
TYPED_TEST_P(DiskFilesContract, TheNextUpdateRemovesWhatAKilledOneLeft) {
  const std::vector<std::string> leftovers = this->env_.Leftovers("music.ini");
  const std::vector<std::string> lookalikes = this->env_.Lookalikes("music.ini");
  ASSERT_FALSE(leftovers.empty());
  this->env_.Write(this->Path("music.ini"), "old");
  for (const std::string& name : leftovers) this->env_.Write(this->Path(name), "half");
  for (const std::string& name : lookalikes) this->env_.Write(this->Path(name), "mine");

  ASSERT_EQ(this->files().Update(this->Path("music.ini"), this->Answer("new")), UpdateResult::Done);
  std::vector<std::string> expected = this->WithKept({"music.ini"});
  expected.insert(expected.end(), lookalikes.begin(), lookalikes.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(this->env_.Names(), expected);
  EXPECT_EQ(this->env_.Contents(this->Path("music.ini")), std::optional<std::string>("new"));
}

REGISTER_TYPED_TEST_SUITE_P(DiskFilesContract, ReadAllTellsMissingFromUnreadable,
                            UpdateCreatesMissingFolders, AnUpdateThatCannotWriteChangesNothing,
                            TheNextUpdateRemovesWhatAKilledOneLeft);

}  // namespace sb::contract
