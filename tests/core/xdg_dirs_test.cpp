// Where the Linux program's files live: the folders the XDG variables give, and sounds found
// per file in the user's data folder first, then in the system's data folders.
#include "platform/posix/xdg_dirs.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "platform/posix/data_dirs_decoders.h"
#include "tests/core/fakes.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Value = std::optional<std::string>;  // nullopt: the variable is not set

// Sets or unsets the variables for one test and puts them back afterwards.
class Environment {
 public:
  Environment() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? Value(value) : std::nullopt);
    }
  }
  ~Environment() {
    for (size_t i = 0; i < saved_.size(); ++i) Set(kNames[i], saved_[i]);
  }
  static void Set(const char* name, const Value& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

 private:
  static constexpr const char* kNames[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                           "XDG_DATA_DIRS"};
  std::vector<Value> saved_;
};

struct Row {
  const char* what;
  Value home, dataHome, configHome, dataDirs;
  std::string userData, config;
  Strings systemData;
};

TEST(XdgFolders, FollowTheVariablesAndIgnoreEmptyOrRelativeOnes) {
  const Strings defaults = {"/usr/local/share/vornel-soundboard/", "/usr/share/vornel-soundboard/"};
  const Row rows[] = {
      {"defaults under HOME", "/home/u", std::nullopt, std::nullopt, std::nullopt,
       "/home/u/.local/share/vornel-soundboard/", "/home/u/.config/vornel-soundboard", defaults},
      {"every variable set", "/home/u", "/d", "/c/", "/x:/y/", "/d/vornel-soundboard/",
       "/c/vornel-soundboard", Strings{"/x/vornel-soundboard/", "/y/vornel-soundboard/"}},
      {"empty and relative ones ignored", "/home/u//", "rel/data", "", "rel:/z::./q",
       "/home/u/.local/share/vornel-soundboard/", "/home/u/.config/vornel-soundboard",
       Strings{"/z/vornel-soundboard/"}},
      {"data dirs with no absolute entry", "/home/u", "/d", "/c", ":rel:", "/d/vornel-soundboard/",
       "/c/vornel-soundboard", defaults},
      {"empty data dirs", "/home/u", "/d", "/c", "", "/d/vornel-soundboard/",
       "/c/vornel-soundboard", defaults},
      {"the root as home", "/", std::nullopt, std::nullopt, std::nullopt,
       "/.local/share/vornel-soundboard/", "/.config/vornel-soundboard", defaults},
      {"folders named in GBK bytes", "/home/\xD2\xF4", "/\xC0\xD6\xFF", std::nullopt, "/\xD2\xF4",
       "/\xC0\xD6\xFF/vornel-soundboard/", "/home/\xD2\xF4/.config/vornel-soundboard",
       Strings{"/\xD2\xF4/vornel-soundboard/"}},
  };
  Environment restore;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Environment::Set("HOME", r.home);
    Environment::Set("XDG_DATA_HOME", r.dataHome);
    Environment::Set("XDG_CONFIG_HOME", r.configHome);
    Environment::Set("XDG_DATA_DIRS", r.dataDirs);
    EXPECT_EQ(sb::xdg::UserDataFolder(), r.userData);
    EXPECT_EQ(sb::xdg::ConfigFolder(), r.config);
    EXPECT_EQ(sb::xdg::SystemDataFolders(), r.systemData);
    // Every folder comes back to the same bytes after a round through the core's GBK.
    EXPECT_EQ(sb::GbkToFileName(sb::FileNameToGbk(r.userData)), r.userData);
  }
}

// Without a usable HOME the account's home folder is used; without that either, there is no
// folder at all (and so no music.ini), never the file-system root.
TEST(XdgFolders, WithoutHomeTheAccountsHomeFolder) {
  Environment restore;
  Environment::Set("XDG_DATA_HOME", std::nullopt);
  Environment::Set("XDG_CONFIG_HOME", std::nullopt);
  const struct passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  std::string home = entry->pw_dir;
  if (home.back() != '/') home += '/';
  for (const Value& value : {Value(), Value(""), Value("relative")}) {
    Environment::Set("HOME", value);
    EXPECT_EQ(sb::xdg::ConfigFolder(), home + ".config/vornel-soundboard");
  }
}

class DataDirsDecodersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "sb-xdg-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // Puts a sound file at folder + "yinxiao/" + name.
  void Sound(const std::string& folder, const std::string& name) {
    fs::create_directories(folder + "yinxiao");
    std::ofstream(folder + "yinxiao/" + name) << "sound";
  }
  std::string root_;
};

// Records the paths it is asked to open; opens nothing.
class RecordingDecoders : public sb::DecoderFactory {
 public:
  explicit RecordingDecoders(Strings& opened) : opened_(opened) {}
  std::unique_ptr<sb::Decoder> Open(const std::string& path) override {
    opened_.push_back(path);
    return nullptr;
  }

 private:
  Strings& opened_;
};

TEST_F(DataDirsDecodersTest, AMissingSoundComesFromTheFirstSystemFolderThatHasIt) {
  // The user's folder is named in GBK bytes, as an archive from Chinese Windows unpacks.
  const std::string user = root_ + "/\xD2\xF4\xC0\xD6/vornel-soundboard/";
  const std::string first = root_ + "/usr-local/vornel-soundboard/";
  const std::string second = root_ + "/usr/vornel-soundboard/";
  // "鼓声.mp3" in UTF-8, as it lies on disk.
  const std::string drum = "\xE9\xBC\x93\xE5\xA3\xB0.mp3";
  Sound(user, "a.mp3");
  Sound(first, "a.mp3");
  Sound(first, drum);
  Sound(second, drum);
  Sound(second, "c.mp3");
  fs::create_directories(root_ + "/missing");

  Strings opened;
  sb::DataDirsDecoders sounds(std::make_unique<RecordingDecoders>(opened), user,
                              {root_ + "/missing/", first, second});
  const std::string gbkUser = sb::FileNameToGbk(user);
  struct Case {
    std::string open, opened;
  };
  const Case cases[] = {
      {gbkUser + "yinxiao/a.mp3", gbkUser + "yinxiao/a.mp3"},  // the user's own file wins
      {gbkUser + "yinxiao/\xB9\xC4\xC9\xF9.mp3", first + "yinxiao/\xB9\xC4\xC9\xF9.mp3"},
      {gbkUser + "yinxiao/c.mp3", second + "yinxiao/c.mp3"},
      {gbkUser + "yinxiao/none.mp3", gbkUser + "yinxiao/none.mp3"},  // nowhere: as it was
      {"/elsewhere/c.mp3", "/elsewhere/c.mp3"},                      // not under the user folder
      {"yinxiao/c.mp3", "yinxiao/c.mp3"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open);
    opened.clear();
    EXPECT_EQ(sounds.Open(c.open), nullptr);
    EXPECT_EQ(opened, Strings{c.opened});
  }
}

}  // namespace
