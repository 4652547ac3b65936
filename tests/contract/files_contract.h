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
//     bool Remove(const std::string& path);  // a file; true when it is gone
//     std::vector<std::string> Names();   // the names in the folder, sorted
//     // The same files with a lock wait of a fraction of a second.
//     sb::Files& shortWaitFiles();
//     // Holds the lock that Update takes for `path` (as another program's change would) for
//     // as long as the answer lives; nullptr when it could not.
//     std::shared_ptr<void> HoldLock(const std::string& path);
//     // Puts at `path` a file that exists but cannot be read; the answer tells, once, whether
//     // it is still there as it was.
//     std::function<bool()> MakeUnreadable(const std::string& path);
//     // On a real file system only: sets the file's time of last change `seconds` back.
//     void Age(const std::string& path, int seconds);
//     // The files that Update keeps beside `name` (its lock file); names of temporary files
//     // that a change of `name` cut before its content was complete leaves behind; names of
//     // those it leaves with a complete content; and names that merely look alike.
//     std::vector<std::string> KeptBeside(const std::string& name);
//     std::vector<std::string> Leftovers(const std::string& name);
//     std::vector<std::string> CompleteLeftovers(const std::string& name);  // at least three
//     std::vector<std::string> Lookalikes(const std::string& name);
//   };
//
// FilesContract holds for every implementation, the in-memory fake included;
// DiskFilesContract for those on a real file system.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"

namespace sb::contract {

// The names that Update keeps or leaves beside a file on a real disk, the same on every
// platform (platform/leftover_names.h): for an Env to take over by deriving from it.
struct DiskNames {
  static std::vector<std::string> KeptBeside(const std::string& name) {
    return {"." + name + ".lock"};
  }
  static std::vector<std::string> Leftovers(const std::string& name) {
    return {"." + name + ".sb~AbC123", "." + name + ".sb~zzzzzz"};
  }
  static std::vector<std::string> CompleteLeftovers(const std::string& name) {
    return {"." + name + ".sb~AbC123.done", "." + name + ".sb~000000.done",
            "." + name + ".sb~Zz9Yx8.done"};
  }
  static std::vector<std::string> Lookalikes(const std::string& name) {
    return {"." + name + ".backup",
            "." + name + ".sb~AbC12",
            "." + name + ".sb~AbC1234",
            "." + name + ".sb~AbC-23",
            name + ".sb~AbC123",
            ".other.ini.sb~AbC123",
            "." + name + ".sb~AbC123.don",
            "." + name + ".sb~AbC12.done",
            "." + name + ".sb~AbC123.done~",
            ".other.ini.sb~AbC123.done"};
  }
};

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

// A file that exists but cannot be read is never overwritten, whatever the change would make.
TYPED_TEST_P(FilesContract, AnUnreadableFileIsNeverOverwritten) {
  const std::string path = this->Path("music.ini");
  const std::function<bool()> stillAsItWas = this->env_.MakeUnreadable(path);
  EXPECT_EQ(this->files().Update(path, this->Answer("new")), UpdateResult::Unreadable);
  EXPECT_TRUE(this->seen_.empty()) << "the change was asked";
  EXPECT_EQ(this->env_.Names(), this->WithKept({"music.ini"}));
  EXPECT_TRUE(stillAsItWas());
}

// While another change holds the file's lock past the wait, Update answers Busy without
// asking the change or touching the file; once the lock is free, the next Update goes on.
TYPED_TEST_P(FilesContract, AHeldLockMakesUpdateBusy) {
  const std::string path = this->Path("music.ini");
  this->env_.Write(path, "old");
  std::shared_ptr<void> held = this->env_.HoldLock(path);
  ASSERT_TRUE(held);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(this->env_.shortWaitFiles().Update(path, this->Answer("new")), UpdateResult::Busy);
  const auto waited = std::chrono::steady_clock::now() - start;
  std::printf("[ figures  ] Busy after %lld ms\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
  EXPECT_TRUE(this->seen_.empty()) << "the change was asked";
  EXPECT_EQ(this->env_.Contents(path), std::optional<std::string>("old"));
  held.reset();
  EXPECT_EQ(this->env_.shortWaitFiles().Update(path, this->Answer("new")), UpdateResult::Done);
  EXPECT_EQ(this->env_.Contents(path), std::optional<std::string>("new"));
}

REGISTER_TYPED_TEST_SUITE_P(FilesContract, ReadAllGivesEveryByte, ReadAllOfNoFileIsMissing,
                            UpdateCreatesAndReplacesTheWholeFile,
                            AChangeThatDeclinesLeavesTheFileAsItWas, SimultaneousUpdatesLoseNothing,
                            AnUnreadableFileIsNeverOverwritten, AHeldLockMakesUpdateBusy);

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

// A change cut before its last rename leaves its temporary file behind; while the file is
// there, the next change of it removes every such file, complete or not, and nothing that
// only looks alike.
TYPED_TEST_P(DiskFilesContract, TheNextUpdateRemovesWhatACutOneLeft) {
  std::vector<std::string> leftovers = this->env_.Leftovers("music.ini");
  const std::vector<std::string> complete = this->env_.CompleteLeftovers("music.ini");
  const std::vector<std::string> lookalikes = this->env_.Lookalikes("music.ini");
  ASSERT_FALSE(leftovers.empty());
  ASSERT_FALSE(complete.empty());
  leftovers.insert(leftovers.end(), complete.begin(), complete.end());
  this->env_.Write(this->Path("music.ini"), "old");
  for (const std::string& name : leftovers) this->env_.Write(this->Path(name), "half");
  for (const std::string& name : lookalikes) this->env_.Write(this->Path(name), "mine");

  ASSERT_EQ(this->files().Update(this->Path("music.ini"), this->Answer("new")), UpdateResult::Done);
  std::vector<std::string> expected = this->WithKept({"music.ini"});
  expected.insert(expected.end(), lookalikes.begin(), lookalikes.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(this->env_.Names(), expected);
  EXPECT_EQ(this->env_.Contents(this->Path("music.ini")), std::optional<std::string>("new"));
  ASSERT_EQ(this->seen_.size(), 1u);
  EXPECT_EQ(this->seen_[0].bytes, "old");
}

// Where renaming over a file is not atomic, a power cut can leave no file but the complete
// temporary file that was to replace it. The next change takes the newest complete one as the
// file (and removes the rest); one that was cut while being written is never taken. ReadAll
// alone changes nothing.
TYPED_TEST_P(DiskFilesContract, AMissingFileIsTakenFromTheNewestCompleteTemporaryFile) {
  const std::vector<std::string> partial = this->env_.Leftovers("music.ini");
  const std::vector<std::string> complete = this->env_.CompleteLeftovers("music.ini");
  ASSERT_GE(complete.size(), 3u);
  struct File {
    std::string name;
    int age;  // seconds since its last change
  };
  struct Row {
    const char* what;
    std::vector<File> files;
    std::optional<std::string> taken;  // the name whose content the change sees
  };
  const Row rows[] = {
      {"one complete", {{complete[0], 60}}, complete[0]},
      {"the newest of three",
       {{complete[0], 300}, {complete[1], 30}, {complete[2], 3000}},
       complete[1]},
      {"a newer partial one is not taken", {{complete[2], 600}, {partial[0], 10}}, complete[2]},
      {"only partial ones", {{partial[0], 10}, {partial.back(), 20}}, std::nullopt},
  };
  const std::string path = this->Path("music.ini");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const std::string& name : this->env_.Names()) {
      ASSERT_TRUE(this->env_.Remove(this->Path(name))) << name;
    }
    this->seen_.clear();
    for (const File& file : row.files) {
      this->env_.Write(this->Path(file.name), "[a]\r\n" + file.name + "=1\r\n");
      this->env_.Age(this->Path(file.name), file.age);
    }
    const std::vector<std::string> before = this->env_.Names();
    std::string bytes = "stale";
    EXPECT_EQ(this->files().ReadAll(path, bytes), ReadStatus::Missing);
    EXPECT_EQ(this->env_.Names(), before) << "ReadAll changed the folder";

    ASSERT_EQ(this->files().Update(path, this->Answer("new")), UpdateResult::Done);
    ASSERT_EQ(this->seen_.size(), 1u);
    if (row.taken) {
      EXPECT_EQ(this->seen_[0].status, ReadStatus::Ok);
      EXPECT_EQ(this->seen_[0].bytes, "[a]\r\n" + *row.taken + "=1\r\n");
    } else {
      EXPECT_EQ(this->seen_[0].status, ReadStatus::Missing);
    }
    EXPECT_EQ(this->env_.Contents(path), std::optional<std::string>("new"));
    EXPECT_EQ(this->env_.Names(), this->WithKept({"music.ini"}));
  }
}

// A lock held while Update waits, and freed well within the wait, lets that Update go on; and
// while the lock is held past the wait no leftover is taken or removed.
TYPED_TEST_P(DiskFilesContract, ALockFreedWithinTheWaitLetsUpdateGoOn) {
  const std::string path = this->Path("music.ini");
  const std::string leftover = this->env_.CompleteLeftovers("music.ini")[0];
  this->env_.Write(this->Path(leftover), "kept");
  std::shared_ptr<void> held = this->env_.HoldLock(path);
  ASSERT_TRUE(held);
  const std::vector<std::string> before = this->env_.Names();
  EXPECT_EQ(this->env_.shortWaitFiles().Update(path, this->Answer("new")), UpdateResult::Busy);
  EXPECT_EQ(this->env_.Names(), before);

  std::thread release([&held] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    held.reset();
  });
  const UpdateResult result = this->files().Update(path, this->Answer("new"));
  release.join();
  EXPECT_EQ(result, UpdateResult::Done);
  ASSERT_EQ(this->seen_.size(), 1u);
  EXPECT_EQ(this->seen_[0].bytes, "kept");
  EXPECT_EQ(this->env_.Contents(path), std::optional<std::string>("new"));
}

REGISTER_TYPED_TEST_SUITE_P(DiskFilesContract, ReadAllTellsMissingFromUnreadable,
                            UpdateCreatesMissingFolders, AnUpdateThatCannotWriteChangesNothing,
                            TheNextUpdateRemovesWhatACutOneLeft,
                            AMissingFileIsTakenFromTheNewestCompleteTemporaryFile,
                            ALockFreedWithinTheWaitLetsUpdateGoOn);

}  // namespace sb::contract
