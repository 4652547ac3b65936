// The Win32 services on real files, folders and windows, run under wine64: what ReadAll
// reports, that Replace puts the whole new content in place or changes nothing, the sound
// root and program directory of the shell, and the list box.
#include "platform/win32/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "platform/win32/wide.h"

namespace {

using sb::ReadStatus;
using sb::win32::Narrow;
using sb::win32::Wide;

std::string Gbk(std::u16string_view utf16) {
  return sb::Utf16ToGbk(utf16);
}

class Win32FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    static int serial = 0;
    dir_ = std::wstring(temp) + L"sb-files-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++serial);
    ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr));
  }
  void TearDown() override {
    for (const std::string& name : Names()) {
      SetFileAttributesW(Wide(Path(name)).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(dir_), ec);
  }

  std::string Path(const std::string& name) const { return Narrow(dir_) + "\\" + name; }

  static void Write(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    ASSERT_EQ(written, bytes.size());
  }
  static std::string Contents(const std::string& path) {
    std::string bytes;
    EXPECT_EQ(sb::win32::Win32Files().ReadAll(path, bytes), ReadStatus::Ok) << path;
    return bytes;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir_ + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names.push_back(Narrow(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
  }

  std::wstring dir_;
  sb::win32::Win32Files files_;
};

TEST_F(Win32FilesTest, ReadAllGivesEveryByte) {
  std::string content = "[音乐]\r\na=b\r\n";
  content += std::string("\0\xFF", 2);
  content += std::string(200000, 'x');  // more than one read
  // Names in GBK and a name that only GB18030's four-byte sequences carry.
  const std::string names[] = {"music.ini", "音乐 列表.ini", Gbk(u"\U0001F600 음악.ini")};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Write(Path(name), content);
    std::string bytes = "stale";
    EXPECT_EQ(files_.ReadAll(Path(name), bytes), ReadStatus::Ok);
    EXPECT_EQ(bytes, content);
  }
  Write(Path("empty.ini"), "");
  std::string bytes = "stale";
  EXPECT_EQ(files_.ReadAll(Path("empty.ini"), bytes), ReadStatus::Ok);
  EXPECT_EQ(bytes, "");
}

TEST_F(Win32FilesTest, ReadAllTellsMissingFromUnreadable) {
  Write(Path("file"), "x");
  Write(Path("locked"), "x");
  ASSERT_TRUE(CreateDirectoryW(Wide(Path("folder")).c_str(), nullptr));
  // Another program holds the file open for writing and shares nothing.
  HANDLE lock = CreateFileW(Wide(Path("locked")).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  struct Row {
    std::string path;
    ReadStatus status;
  };
  const Row rows[] = {
      {Path("none.ini"), ReadStatus::Missing},
      {Path("nodir\\music.ini"), ReadStatus::Missing},
      {Path("file\\music.ini"), ReadStatus::Missing},  // a file on the way
      {"", ReadStatus::Missing},
      {Path("folder"), ReadStatus::Failed},
      {Path("locked"), ReadStatus::Failed},
      // A zero byte would cut the path short and name another file.
      {Path("file") + std::string(1, '\0') + "x", ReadStatus::Failed},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    std::string bytes = "stale";
    EXPECT_EQ(files_.ReadAll(r.path, bytes), r.status);
    EXPECT_EQ(bytes, "");
  }
  CloseHandle(lock);
}

TEST_F(Win32FilesTest, ReplaceWritesTheWholeContentAndLeavesNothingElse) {
  const std::string content = "[音乐]\r\nx=1\r\n" + std::string(300000, 'y');
  for (const std::string& name : {std::string("music.ini"), Gbk(u"音乐\U0001F600.ini")}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(files_.Replace(Path(name), content));
    EXPECT_EQ(Contents(Path(name)), content);
    ASSERT_TRUE(files_.Replace(Path(name), "new"));
    EXPECT_EQ(Contents(Path(name)), "new");
    ASSERT_TRUE(files_.Replace(Path(name), ""));
    EXPECT_EQ(Contents(Path(name)), "");
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"music.ini", Gbk(u"音乐\U0001F600.ini")}));
}

TEST_F(Win32FilesTest, AFailedReplaceChangesNothing) {
  Write(Path("readonly.ini"), "old");
  ASSERT_TRUE(SetFileAttributesW(Wide(Path("readonly.ini")).c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CreateDirectoryW(Wide(Path("folder")).c_str(), nullptr));
  Write(Path("file"), "x");
  const std::vector<std::string> before = Names();
  const std::string rows[] = {
      Path("readonly.ini"),
      Path("folder"),
      Path("nodir\\music.ini"),
      Path("file\\music.ini"),
      Path("music.ini") + std::string(1, '\0') + "x",
  };
  for (const std::string& path : rows) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(files_.Replace(path, "new"));
    EXPECT_EQ(Names(), before);  // no temporary file is left behind
  }
  EXPECT_EQ(Contents(Path("readonly.ini")), "old");
  EXPECT_EQ(Contents(Path("file")), "x");
}

TEST(Win32Shell, SoundRootAndProgramDirectory) {
  sb::win32::Win32Shell shell;
  wchar_t appData[MAX_PATH + 1] = {};
  ASSERT_NE(GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH), 0u);
  EXPECT_EQ(shell.SpecialFolder(8), Narrow(appData) + "\\VornelSoundboard\\");
  for (int other : {0, 5, 7, 26, 9999}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(shell.SpecialFolder(other), "");
  }
  wchar_t module[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  std::wstring exe = module;
  EXPECT_EQ(shell.ProgramDirectory(), Narrow(exe.substr(0, exe.find_last_of(L'\\'))));
  EXPECT_EQ(shell.PathSeparator(), "\\");
}

// The list box is refilled with its drawing switched off; one message, posted at the first
// RemoveAll of a handler, switches it on again.
class Win32ListBoxTest : public ::testing::Test {
 protected:
  static constexpr UINT kRefillDone = WM_APP + 1;
  void SetUp() override {
    notify_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr);
    list_ = CreateWindowExW(0, L"LISTBOX", L"", WS_POPUP | LBS_NOTIFY, 0, 0, 200, 200, nullptr,
                            nullptr, nullptr, nullptr);
    ASSERT_TRUE(notify_ && list_);
    box_.Attach(list_, notify_, kRefillDone);
  }
  void TearDown() override {
    DestroyWindow(list_);
    DestroyWindow(notify_);
  }
  int PostedRefills() {
    int count = 0;
    MSG msg;
    while (PeekMessageW(&msg, notify_, kRefillDone, kRefillDone, PM_REMOVE)) {
      ++count;
      box_.RefillDone();
    }
    return count;
  }
  std::vector<std::string> Items() {
    std::vector<std::string> items;
    int count = static_cast<int>(SendMessageW(list_, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) items.push_back(box_.ItemText(i));
    return items;
  }

  HWND notify_ = nullptr;
  HWND list_ = nullptr;
  sb::win32::Win32ListBox box_;
};

TEST_F(Win32ListBoxTest, KeepsItemsInOrderAndGivesTheirTexts) {
  const std::vector<std::string> items = {"鼓掌.mp3", "",     "b=c", Gbk(u"\U0001F600 음악.wav"),
                                          "a.mp3",    "a.mp3"};
  box_.RemoveAll();
  for (const std::string& item : items) box_.Append(item);
  EXPECT_EQ(Items(), items);  // in the order given, unsorted, duplicates kept
  EXPECT_EQ(box_.CurrentSelection(), -1);
  for (int index : {-1, 6, 1000}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(box_.ItemText(index), "");
  }
  SendMessageW(list_, LB_SETCURSEL, 3, 0);
  EXPECT_EQ(box_.CurrentSelection(), 3);
  box_.RemoveAll();
  EXPECT_EQ(Items(), std::vector<std::string>{});
  EXPECT_EQ(box_.CurrentSelection(), -1);
}

TEST_F(Win32ListBoxTest, ARefillIsDrawnOnceAfterTheHandler) {
  box_.RemoveAll();
  for (int i = 0; i < 10000; ++i) box_.Append("音效" + std::to_string(i) + ".mp3");
  box_.RemoveAll();  // a second refill in the same handler
  box_.Append("x");
  EXPECT_EQ(PostedRefills(), 1);
  EXPECT_EQ(Items(), std::vector<std::string>{"x"});
  box_.RemoveAll();  // the next handler's refill asks again
  EXPECT_EQ(PostedRefills(), 1);
  EXPECT_EQ(PostedRefills(), 0);
}

}  // namespace
