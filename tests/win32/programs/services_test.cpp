// The Win32 services on real files, folders and windows, run under wine64: the Files contract
// (tests/contract/files_contract.h) and what Win32Files does beyond it, the sound root and
// program directory of the shell, and the list box.
#include "platform/win32/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/encoding.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_files.h"
#include "tests/contract/files_contract.h"

namespace {

using sb::ReadStatus;
using sb::win32::Narrow;
using sb::win32::Wide;

std::string Gbk(std::u16string_view utf16) {
  return sb::Utf16ToGbk(utf16);
}

// A fresh folder under the temporary folder, for the Files contract and the cases below.
class Win32Env : public sb::contract::DiskNames {
 public:
  Win32Env() {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    static int serial = 0;
    dir_ = std::wstring(temp) + L"sb-files-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++serial);
    if (!CreateDirectoryW(dir_.c_str(), nullptr)) std::abort();
  }
  ~Win32Env() {
    for (const std::string& name : Names()) {
      SetFileAttributesW(Wide(Path(name)).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(dir_), ec);
  }

  sb::Files& files() { return files_; }
  sb::Files& shortWaitFiles() { return shortWait_; }
  std::string Path(std::string name) const {
    std::replace(name.begin(), name.end(), '/', '\\');
    return Narrow(dir_) + "\\" + name;
  }
  void Write(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    ASSERT_EQ(written, bytes.size());
  }
  std::optional<std::string> Contents(const std::string& path) {
    std::string bytes;
    if (sb::win32::Win32Files().ReadAll(path, bytes) != ReadStatus::Ok) return std::nullopt;
    return bytes;
  }
  void MakeFolder(const std::string& path) { CreateDirectoryW(Wide(path).c_str(), nullptr); }
  bool Remove(const std::string& path) { return DeleteFileW(Wide(path).c_str()) != 0; }
  void Age(const std::string& path, int seconds) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{};
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    t.QuadPart -= static_cast<unsigned long long>(seconds) * 10000000ull;
    FILETIME then{t.LowPart, t.HighPart};
    HANDLE h = CreateFileW(Wide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &then));
    CloseHandle(h);
  }
  // A handle of its own on the lock file, as another copy of the program has: byte-range
  // locks belong to the handle.
  std::shared_ptr<void> HoldLock(const std::string& path) {
    const std::size_t cut = path.rfind('\\');
    const std::string lock = path.substr(0, cut + 1) + "." + path.substr(cut + 1) + ".lock";
    HANDLE h = CreateFileW(Wide(lock).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    OVERLAPPED at{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
      CloseHandle(h);
      return nullptr;
    }
    return std::shared_ptr<void>(h, [](HANDLE held) {
      OVERLAPPED at{};
      UnlockFileEx(held, 0, 1, 0, &at);
      CloseHandle(held);
    });
  }
  // Another program holds the file open and shares nothing.
  std::function<bool()> MakeUnreadable(const std::string& path) {
    Write(path, "old");
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return [] { return false; };
    auto held = std::make_shared<HANDLE>(h);
    return [this, path, held] {
      CloseHandle(*held);
      return Contents(path) == std::optional<std::string>("old");
    };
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
  // Among the lookalikes, names of GetTempFileNameW's form ("sb~XXXX.tmp"): they name no
  // file in particular, so a change of one file takes none of them.
  static std::vector<std::string> Lookalikes(const std::string& name) {
    std::vector<std::string> names = DiskNames::Lookalikes(name);
    names.insert(names.end(), {"sb~1A2B.tmp", "sb~f.TMP"});
    return names;
  }

 private:
  std::wstring dir_;
  sb::win32::Win32Files files_;
  sb::win32::Win32Files shortWait_{300};
};

}  // namespace

namespace sb::contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, FilesContract, Win32Env);
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, DiskFilesContract, Win32Env);
}  // namespace sb::contract

namespace {

// What Win32Files does beyond the contract: names that only GB18030's four-byte sequences
// carry, a file another program holds open, and a read-only file.
class Win32FilesTest : public ::testing::Test {
 protected:
  bool Put(const std::string& path, const std::string& bytes) {
    return env_.files().Update(path, [&](ReadStatus, const std::string&) {
      return std::optional<std::string>(bytes);
    }) == sb::UpdateResult::Done;
  }
  Win32Env env_;
};

TEST_F(Win32FilesTest, NamesBeyondGbkAreKept) {
  const std::string name = Gbk(u"\U0001F600 음악.ini");
  ASSERT_TRUE(Put(env_.Path(name), "[音乐]\r\nx=1\r\n"));
  EXPECT_EQ(env_.Contents(env_.Path(name)), std::optional<std::string>("[音乐]\r\nx=1\r\n"));
  EXPECT_EQ(env_.Names(), (std::vector<std::string>{"." + name + ".lock", name}));
}

TEST_F(Win32FilesTest, AFileOthersHoldOrMayNotChangeIsLeftAlone) {
  env_.Write(env_.Path("locked"), "x");
  env_.Write(env_.Path("readonly.ini"), "old");
  ASSERT_TRUE(SetFileAttributesW(Wide(env_.Path("readonly.ini")).c_str(), FILE_ATTRIBUTE_READONLY));
  // Another program holds the file open for writing and shares nothing.
  HANDLE lock = CreateFileW(Wide(env_.Path("locked")).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  std::string bytes = "stale";
  EXPECT_EQ(env_.files().ReadAll(env_.Path("locked"), bytes), ReadStatus::Failed);
  EXPECT_EQ(bytes, "");
  CloseHandle(lock);

  EXPECT_FALSE(Put(env_.Path("readonly.ini"), "new"));
  EXPECT_EQ(env_.Contents(env_.Path("readonly.ini")), std::optional<std::string>("old"));
  for (const std::string& name : env_.Names()) EXPECT_EQ(name.find(".sb~"), std::string::npos);
}

// Another program may move the file while this one reads it, and another copy's change of it
// ends once the read has ended rather than failing.
TEST_F(Win32FilesTest, AFileBeingReadMayBeMovedAndReplaced) {
  const std::wstring path = Wide(env_.Path("music.ini"));
  const std::wstring moved = Wide(env_.Path("moved.ini"));
  env_.Write(env_.Path("music.ini"), "old");
  HANDLE reading = sb::win32::OpenToRead(path);
  ASSERT_NE(reading, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(MoveFileExW(path.c_str(), moved.c_str(), 0)) << "error " << GetLastError();
  EXPECT_TRUE(MoveFileExW(moved.c_str(), path.c_str(), 0)) << "error " << GetLastError();

  std::thread reader([reading] {
    Sleep(100);
    CloseHandle(reading);
  });
  EXPECT_TRUE(Put(env_.Path("music.ini"), "new"));
  reader.join();
  EXPECT_EQ(env_.Contents(env_.Path("music.ini")), std::optional<std::string>("new"));
  EXPECT_EQ(env_.Names(), (std::vector<std::string>{".music.ini.lock", "music.ini"}));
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
