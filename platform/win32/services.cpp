#include "platform/win32/services.h"

#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "base/encoding.h"
#include "board/catalogue.h"
#include "customlist/file_filter.h"
#include "platform/win32/wide.h"

namespace sb::win32 {

namespace {

// Closes a file handle when it leaves scope.
class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return h_; }
  bool Close() {
    if (!Valid()) return true;
    bool ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

std::wstring DirectoryOf(const std::wstring& path) {
  std::size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos) return L".";
  if (cut == 0 || (cut == 2 && path[1] == L':')) return path.substr(0, cut + 1);  // a root
  return path.substr(0, cut);
}

// A zero byte would end the wide path early, so the call would reach another file.
bool HasZero(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

// `dir` (as DirectoryOf gives it) joined with `name`.
std::wstring InFolder(const std::wstring& dir, const std::wstring& name) {
  return dir.back() == L'\\' || dir.back() == L'/' ? dir + name : dir + L'\\' + name;
}

// Creates the folder and the missing folders above it. True when it exists afterwards.
bool MakeFolders(const std::wstring& dir) {
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // https://learn.microsoft.com/windows/win32/api/shlobj_core/nf-shlobj_core-shcreatedirectoryexw
  const int made = SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
  return made == ERROR_SUCCESS || made == ERROR_ALREADY_EXISTS;
}

// An exclusive LockFileEx lock on the first byte of the lock file, held until the object
// goes. Byte-range locks belong to the handle, so two changes in one process exclude each
// other as two processes do; Windows drops the lock of a process that ends.
class LockFile {
 public:
  explicit LockFile(const std::wstring& path)
      : file_(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr)) {
    if (!file_.Valid()) return;
    OVERLAPPED at{};
    // https://learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-lockfileex
    held_ = LockFileEx(file_.Get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
  }
  ~LockFile() {
    if (!held_) return;
    OVERLAPPED at{};
    UnlockFileEx(file_.Get(), 0, 1, 0, &at);
  }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  bool Held() const { return held_; }

 private:
  FileHandle file_;
  bool held_ = false;
};

// GetTempFileNameW's names with our prefix: "sb~", one to four hex digits, ".tmp".
bool IsOurTemporaryName(const std::wstring& name) {
  if (name.size() < 8 || name.size() > 11 || name.compare(0, 3, L"sb~") != 0) return false;
  const std::size_t digits = name.size() - 7;
  for (std::size_t i = 3; i < 3 + digits; ++i) {
    if (!std::iswxdigit(name[i])) return false;
  }
  std::wstring extension = name.substr(3 + digits);
  for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
  return extension == L".tmp";
}

// Removes the temporary files that killed changes left in `dir`. Called with the lock held;
// a live change keeps its temporary file open without delete sharing, so it stays.
void RemoveLeftovers(const std::wstring& dir) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(InFolder(dir, L"sb~*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsOurTemporaryName(name)) {
      DeleteFileW(InFolder(dir, name).c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

bool WriteEverything(HANDLE file, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

std::string Win32Shell::SpecialFolder(int folder) {
  if (folder != kSoundRootFolder) return {};
  wchar_t appData[MAX_PATH] = {};
  // https://learn.microsoft.com/windows/win32/api/shlobj_core/nf-shlobj_core-shgetfolderpathw
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) {
    return {};
  }
  std::wstring dir = appData;
  if (dir.empty()) return {};
  if (dir.back() != L'\\') dir += L'\\';
  dir += L"VornelSoundboard\\";
  return Narrow(dir);
}

std::string Win32Shell::ProgramDirectory() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) break;
    buffer.resize(buffer.size() * 2);  // the path was cut: try a larger buffer
  }
  std::wstring path = buffer.data();
  std::size_t cut = path.find_last_of(L'\\');
  return Narrow(cut == std::wstring::npos ? path : path.substr(0, cut));
}

void Win32Shell::OpenAddress(const std::string& address) {
  ShellExecuteW(nullptr, L"open", Wide(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

ReadStatus Win32Files::ReadAll(const std::string& path, std::string& bytes) {
  bytes.clear();
  if (HasZero(path)) return ReadStatus::Failed;
  // Shared for reading only: a file that another program is writing counts as unreadable.
  FileHandle file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) {
    DWORD error = GetLastError();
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
    if (!ReadFile(file.Get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
      bytes.clear();
      return ReadStatus::Failed;
    }
    if (got == 0) break;
    bytes.append(chunk.data(), got);
  }
  return ReadStatus::Ok;
}

UpdateResult Win32Files::Update(const std::string& path, const Change& change) {
  if (path.empty() || HasZero(path)) return UpdateResult::Failed;
  const std::wstring target = Wide(path);
  const std::wstring dir = DirectoryOf(target);
  const std::size_t cut = target.find_last_of(L"\\/");
  const std::wstring name = cut == std::wstring::npos ? target : target.substr(cut + 1);
  if (name.empty() || !MakeFolders(dir)) return UpdateResult::Failed;

  const LockFile lock(InFolder(dir, L"." + name + L".lock"));
  if (!lock.Held()) return UpdateResult::Failed;
  RemoveLeftovers(dir);

  std::string bytes;
  const ReadStatus status = ReadAll(path, bytes);
  if (status == ReadStatus::Failed) return UpdateResult::Unreadable;
  const std::optional<std::string> content = change(status, bytes);
  if (!content) return UpdateResult::Done;

  // A read-only file stays as it is (Windows refuses to rename over it; Wine would not).
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
    return UpdateResult::Failed;
  }
  wchar_t temp[MAX_PATH + 16] = {};
  // Creates a new, empty file of a unique name in the target's own directory.
  if (GetTempFileNameW(dir.c_str(), L"sb~", 0, temp) == 0) return UpdateResult::Failed;
  bool ok = false;
  {
    FileHandle file(CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    ok = file.Valid() && WriteEverything(file.Get(), *content) && FlushFileBuffers(file.Get()) &&
         file.Close();
  }
  // https://learn.microsoft.com/windows/win32/api/winbase/nf-winbase-movefileexw
  ok = ok && MoveFileExW(temp, target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(temp);
  return ok ? UpdateResult::Done : UpdateResult::Failed;
}

void Win32FileDialog::SetFilter(const std::string& filter) {
  // GetOpenFileNameW takes "description\0patterns\0...\0\0", patterns joined by ";".
  // https://learn.microsoft.com/windows/win32/api/commdlg/ns-commdlg-openfilenamew
  std::string list;
  for (const FileType& type : ParseFileFilter(filter)) {
    list.append(type.description).push_back('\0');
    for (size_t i = 0; i < type.patterns.size(); ++i) {
      if (i > 0) list.push_back(';');
      list.append(type.patterns[i]);
    }
    list.push_back('\0');
  }
  filter_.clear();
  if (list.empty()) return;
  list.push_back('\0');
  const std::u16string wide = GbkToUtf16(list);
  filter_.assign(wide.begin(), wide.end());
}

bool Win32FileDialog::Open() {
  chosen_.clear();
  std::vector<wchar_t> file(32768, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = owner_;
  ofn.lpstrFilter = filter_.empty() ? nullptr : filter_.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.Flags =
      OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  if (!GetOpenFileNameW(&ofn)) return false;  // cancelled, or the dialog failed
  chosen_ = Narrow(file.data());
  return true;
}

void Win32ListBox::Attach(HWND list, HWND notify, UINT refillDone) {
  list_ = list;
  notify_ = notify;
  refillDone_ = refillDone;
}

void Win32ListBox::RefillDone() {
  if (!redrawOff_) return;
  redrawOff_ = false;
  SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list_, nullptr, TRUE);
}

void Win32ListBox::RemoveAll() {
  if (!redrawOff_ && PostMessageW(notify_, refillDone_, 0, 0)) {
    redrawOff_ = true;
    SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
  }
  SendMessageW(list_, LB_RESETCONTENT, 0, 0);
}

void Win32ListBox::Append(const std::string& item) {
  SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
}

int Win32ListBox::CurrentSelection() {
  return static_cast<int>(SendMessageW(list_, LB_GETCURSEL, 0, 0));  // LB_ERR is -1
}

std::string Win32ListBox::ItemText(int index) {
  if (index < 0) return {};
  LRESULT length = SendMessageW(list_, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == LB_ERR) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  LRESULT got = SendMessageW(list_, LB_GETTEXT, static_cast<WPARAM>(index),
                             reinterpret_cast<LPARAM>(text.data()));
  if (got == LB_ERR) return {};
  text.resize(static_cast<std::size_t>(got));
  return Narrow(text);
}

}  // namespace sb::win32
