// Test driver for the Windows program, run under wine64 next to it. It reads the program's
// windows from outside, as an accessibility tool would, and answers one command per line on
// standard input with lines of tab-separated UTF-8 fields, ending each answer with "end".
// The checks themselves are made by wine_tests.py against the layout dump.
// windows.h first: the other Win32 headers build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/window_definition.h"
#include "base/encoding.h"
#include "platform/win32/control_ids.h"
#include "platform/win32/dpi.h"

namespace {

using namespace std::chrono_literals;
using sb::win32::kFirstControlId;

std::string Utf8(std::wstring_view w) {
  std::u16string u(w.begin(), w.end());
  return sb::GbkToUtf8(sb::Utf16ToGbk(u));
}

std::wstring Wide(const std::string& utf8) {
  std::u16string u = sb::GbkToUtf16(sb::Utf8ToGbk(utf8));
  return std::wstring(u.begin(), u.end());
}

std::string ClassOf(HWND hwnd) {
  wchar_t name[256] = {};
  GetClassNameW(hwnd, name, 256);
  return Utf8(name);
}

// Messages to the program wait for its answer, up to a timeout that only catches a hang: a
// program that emulation keeps busy for seconds is not taken for hung (no SMTO_ABORTIFHUNG).
constexpr UINT kAnswerTimeoutMs = 20000;

// WM_GETTEXT is carried across processes by the system.
std::string TextOf(HWND hwnd) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kAnswerTimeoutMs, &length))
    return {};
  std::wstring text(length + 1, L'\0');
  DWORD_PTR got = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                      SMTO_NORMAL, kAnswerTimeoutMs, &got);
  text.resize(got);
  return Utf8(text);
}

LRESULT Send(HWND hwnd, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(hwnd, msg, wp, lp, SMTO_NORMAL, kAnswerTimeoutMs, &result);
  return static_cast<LRESULT>(result);
}

// Memory in the program's process, for the messages that pass pointers.
class RemoteBuffer {
 public:
  RemoteBuffer(HWND window, std::size_t size) : size_(size) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process_) {
      address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
  }
  ~RemoteBuffer() {
    if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  bool Valid() const { return address_ != nullptr; }
  char* Address() const { return static_cast<char*>(address_); }
  bool Write(const void* data, std::size_t n, std::size_t offset = 0) {
    return WriteProcessMemory(process_, Address() + offset, data, n, nullptr);
  }
  bool Read(void* data, std::size_t n, std::size_t offset = 0) {
    return ReadProcessMemory(process_, Address() + offset, data, n, nullptr);
  }

 private:
  HANDLE process_ = nullptr;
  void* address_ = nullptr;
  std::size_t size_;
};

// Waits until the thread of `window` waits for input with nothing left to do (its posted
// messages and paints handled); false after 30 s.
bool WaitUntilIdle(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
  if (!process) return false;
  const DWORD waited = WaitForInputIdle(process, 30000);
  CloseHandle(process);
  return waited == 0;
}

HWND MainWindow() {
  return FindWindowW(sb::win32::kMainWindowClass, nullptr);
}

const sb::ControlDef* DefinitionOf(HWND hwnd) {
  int index = GetDlgCtrlID(hwnd) - kFirstControlId;
  auto definition = sb::WindowDefinition();
  if (index < 0 || index >= static_cast<int>(definition.size())) return nullptr;
  return &definition[index];
}

BOOL CALLBACK AddWindow(HWND hwnd, LPARAM lp) {
  reinterpret_cast<std::vector<HWND>*>(lp)->push_back(hwnd);
  return TRUE;
}

// Counts, in the int at `count`, the shown windows of the program's main window class.
BOOL CALLBACK CountShownMainWindows(HWND hwnd, LPARAM count) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  if (IsWindowVisible(hwnd) && std::wstring_view(name) == sb::win32::kMainWindowClass) {
    ++*reinterpret_cast<int*>(count);
  }
  return TRUE;
}

std::vector<HWND> Descendants(HWND root) {
  std::vector<HWND> all;
  EnumChildWindows(root, AddWindow, reinterpret_cast<LPARAM>(&all));
  return all;
}

HWND FindControl(const std::string& utf8Name) {
  HWND main = MainWindow();
  std::string gbk = sb::Utf8ToGbk(utf8Name);
  for (HWND hwnd : Descendants(main)) {
    const sb::ControlDef* def = DefinitionOf(hwnd);
    if (def && def->name == gbk) return hwnd;
  }
  return nullptr;
}

HWND TabControl() {
  for (HWND hwnd : Descendants(MainWindow())) {
    if (ClassOf(hwnd) == "SysTabControl32") return hwnd;
  }
  return nullptr;
}

std::string Container(HWND control, HWND main) {
  HWND parent = GetParent(control);
  if (parent == main) return "window";
  if (ClassOf(parent) == Utf8(sb::win32::kPageClass)) return std::to_string(GetDlgCtrlID(parent));
  return "?" + ClassOf(parent);
}

void PrintRect(std::ostream& out, const RECT& r) {
  out << r.left << '\t' << r.top << '\t' << (r.right - r.left) << '\t' << (r.bottom - r.top);
}

// Rectangle of a window in its parent's client coordinates.
RECT PlaceInParent(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  MapWindowPoints(nullptr, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

struct DialogSearch {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK MatchFileDialog(HWND hwnd, LPARAM lp) {
  auto s = reinterpret_cast<DialogSearch*>(lp);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner == s->pid && IsWindowVisible(hwnd) && ClassOf(hwnd) == "#32770") {
    s->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND FindFileDialog(DWORD pid) {
  DialogSearch search{pid, nullptr};
  EnumWindows(MatchFileDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The control that has the keyboard focus, by its name in the definition.
std::string FocusName(HWND main) {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info);
  const sb::ControlDef* def = info.hwndFocus ? DefinitionOf(info.hwndFocus) : nullptr;
  return def ? sb::GbkToUtf8(def->name) : ClassOf(info.hwndFocus);
}

// Loads glyph_probe.dll (next to this program) into the program's process and returns what
// it wrote, or an empty string.
std::string RunGlyphProbe(HWND main) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dll = self;
  dll = dll.substr(0, dll.find_last_of(L"\\/") + 1) + L"glyph_probe.dll";
  std::wstring result = dll + L".txt";
  DeleteFileW(result.c_str());
  DWORD pid = 0;
  GetWindowThreadProcessId(main, &pid);
  HANDLE process = OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION |
                                   PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE,
                               FALSE, pid);
  if (!process) return {};
  const std::size_t size = (dll.size() + 1) * sizeof(wchar_t);
  void* remote = VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  // kernel32 lies at the same address in every process of one word size.
  auto load = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "LoadLibraryW")));
  HANDLE thread = nullptr;
  if (remote && WriteProcessMemory(process, remote, dll.c_str(), size, nullptr)) {
    thread = CreateRemoteThread(process, nullptr, 0, load, remote, 0, nullptr);
  }
  std::string text;
  if (thread) {
    WaitForSingleObject(thread, 60000);
    CloseHandle(thread);
    for (int i = 0; i < 600; ++i) {
      HANDLE h = CreateFileW(result.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        char buffer[65536];
        DWORD got = 0;
        while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0)
          text.append(buffer, got);
        CloseHandle(h);
        break;
      }
      std::this_thread::sleep_for(100ms);
    }
  }
  if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  return text;
}

// Waits until every control of the definition has its window (up to 60 s).
bool WaitForAllControls(HWND main) {
  std::size_t expected = 0;
  for (const sb::ControlDef& def : sb::WindowDefinition()) {
    if (def.kind != sb::Kind::Window && def.kind != sb::Kind::MediaPlayer &&
        def.kind != sb::Kind::FileDialog) {
      ++expected;
    }
  }
  for (int i = 0; i < 600; ++i) {
    std::size_t found = 0;
    for (HWND hwnd : Descendants(main)) found += DefinitionOf(hwnd) != nullptr ? 1 : 0;
    if (found >= expected) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// Key presses as the keyboard makes them, through the system's input queue: they go to the
// foreground window, and the system's hotkeys see them first. Each key is a virtual-key code,
// decimal or 0x-hex, "e" after it for the extended-key flag (the main keyboard's Delete,
// arrows, ...).
struct KeyIn {
  WORD vk = 0;
  bool extended = false;
};

std::vector<KeyIn> ParseKeys(const std::string& list) {
  std::vector<KeyIn> keys;
  std::istringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item.empty()) continue;
    KeyIn key;
    if (item.back() == 'e') {
      key.extended = true;
      item.pop_back();
    }
    key.vk = static_cast<WORD>(std::stoul(item, nullptr, 0));
    keys.push_back(key);
  }
  return keys;
}

INPUT KeyInput(const KeyIn& key, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key.vk;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key.vk, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (key.extended ? KEYEVENTF_EXTENDEDKEY : 0);
  return input;
}

void SendKeys(std::vector<INPUT> inputs) {
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Presses the keys in order (the last one being the key, those before it modifiers) and lets
// them go in the reverse order. Each change goes in as one call, so that nothing else comes
// between the modifiers and the key (Wine's X11 driver sets the modifiers' state to the X
// server's at a change of the focus). When `holdMs` is not zero, the last key is held that
// long, its auto-repeat sent every 30 ms as a held key's is.
void PressKeys(const std::vector<KeyIn>& keys, int holdMs) {
  std::vector<INPUT> down, up;
  for (const KeyIn& key : keys) down.push_back(KeyInput(key, false));
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) up.push_back(KeyInput(*it, true));
  if (holdMs <= 0) {
    down.insert(down.end(), up.begin(), up.end());
    SendKeys(down);
    return;
  }
  SendKeys(down);
  for (int held = 0; held < holdMs; held += 30) {
    std::this_thread::sleep_for(30ms);
    SendKeys({KeyInput(keys.back(), false)});
  }
  SendKeys(up);
}

struct WindowSearch {
  DWORD pid;
  std::string cls;    // UTF-8
  std::string title;  // UTF-8; empty for any
  std::string child;  // UTF-8: the class of a child it must have; empty for any
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM lp) {
  auto s = reinterpret_cast<WindowSearch*>(lp);
  DWORD owner = 0;
  GetWindowThreadProcessId(hwnd, &owner);
  if (owner != s->pid || !IsWindowVisible(hwnd) || ClassOf(hwnd) != s->cls) return TRUE;
  if (!s->title.empty() && TextOf(hwnd) != s->title) return TRUE;
  if (s->child == "!question") {  // a yes/no message box, its text there
    bool yes = false;
    bool text = false;
    for (HWND child : Descendants(hwnd)) {
      const std::string cls = ClassOf(child);
      if (cls == "SysTabControl32" || cls == Utf8(sb::win32::kKeyCaptureClass)) return TRUE;
      yes = yes || (cls == "Button" && GetDlgCtrlID(child) == IDYES);
      text = text || (cls == "Static" && !TextOf(child).empty());
    }
    if (!yes || !text) return TRUE;
  } else if (!s->child.empty()) {
    bool has = false;
    for (HWND child : Descendants(hwnd)) has = has || ClassOf(child) == s->child;
    if (!has) return TRUE;
  }
  s->found = hwnd;
  return FALSE;
}

// A shown top-level window of the program's process, waited for up to `seconds`.
HWND WaitForWindow(HWND main, const std::string& cls, const std::string& title,
                   const std::string& child, double seconds) {
  DWORD pid = 0;
  GetWindowThreadProcessId(main, &pid);
  for (int i = 0; i <= seconds * 10; ++i) {
    WindowSearch search{pid, cls, title, child, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    if (i < seconds * 10) std::this_thread::sleep_for(100ms);
  }
  return nullptr;
}

// The settings dialog's hotkey list: each row's columns.
void PrintListView(HWND list, std::ostream& out) {
  const int rows = static_cast<int>(Send(list, LVM_GETITEMCOUNT));
  RemoteBuffer remote(list, sizeof(LVITEMW) + 1024);
  for (int row = 0; row < rows && remote.Valid(); ++row) {
    out << "row";
    for (int column = 0; column < 5; ++column) {
      LVITEMW item{};
      item.iSubItem = column;
      item.pszText = reinterpret_cast<wchar_t*>(remote.Address() + sizeof(LVITEMW));
      item.cchTextMax = 500;
      wchar_t text[501] = {};
      remote.Write(&item, sizeof(item));
      remote.Write(text, sizeof(text), sizeof(LVITEMW));
      const LRESULT length =
          Send(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(remote.Address()));
      remote.Read(text, sizeof(text) - 2, sizeof(LVITEMW));
      out << '\t' << Utf8(std::wstring_view(text, static_cast<std::size_t>(length)));
    }
    out << '\n';
  }
}

HWND ChildOfClass(HWND parent, const std::string& cls) {
  for (HWND child : Descendants(parent)) {
    if (ClassOf(child) == cls) return child;
  }
  return nullptr;
}

HWND ChildWithId(HWND parent, int id) {
  for (HWND child : Descendants(parent)) {
    if (GetDlgCtrlID(child) == id) return child;
  }
  return nullptr;
}

const std::string kDialogClass = "#32770";
const std::string kMenuClass = "#32768";

void Command(const std::string& line, std::ostream& out) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  std::string arg;
  std::getline(in >> std::ws, arg);
  HWND main = MainWindow();

  // The verbs that need no program.
  if (verb == "hold-hotkey") {
    // "hold-hotkey MODS VK": takes the combination for this process, as another program that
    // holds a key would, for as long as the driver runs.
    unsigned mods = 0, vk = 0;
    std::istringstream(arg) >> mods >> vk;
    const bool held = RegisterHotKey(nullptr, 0x100, mods, vk) != 0;
    out << (held ? "held" : "error not held") << '\n';
    return;
  }
  if (verb == "press" || verb == "hold") {
    // "press KEYS": the keys down and up, to the foreground window. "hold KEYS MS": the same,
    // the last key held MS milliseconds with its auto-repeat, in the background: the answer
    // comes at once.
    std::istringstream fields(arg);
    std::string list;
    int ms = 0;
    fields >> list >> ms;
    const std::vector<KeyIn> keys = ParseKeys(list);
    if (verb == "press") {
      PressKeys(keys, 0);
      out << "pressed\n";
    } else {
      std::thread([keys, ms] { PressKeys(keys, ms); }).detach();
      out << "holding\n";
    }
    return;
  }

  if (verb == "wait") {  // until the window is shown
    for (int i = 0; i < 300 && !(main && IsWindowVisible(main)); ++i) {
      std::this_thread::sleep_for(100ms);
      main = MainWindow();
    }
    // and until it answers messages and every control is there: the hidden pages' controls
    // are made after the window is shown.
    DWORD_PTR result = 0;
    const bool answers = main && IsWindowVisible(main) &&
                         SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &result);
    out << (answers && WaitForAllControls(main) ? "ok" : "error no window") << '\n';
  } else if (!main) {
    out << "error no window\n";
  } else if (verb == "window") {
    RECT r;
    GetWindowRect(main, &r);
    RECT client;
    GetClientRect(main, &client);
    LONG_PTR ex = GetWindowLongPtrW(main, GWL_EXSTYLE);
    out << "window\t" << TextOf(main) << '\t';
    PrintRect(out, r);
    out << '\t' << ((ex & WS_EX_TOPMOST) ? 1 : 0) << '\t' << client.right << '\t' << client.bottom
        << '\n';
  } else if (verb == "dpi") {  // the DPI the program's window is drawn at
    out << "dpi\t" << sb::win32::DpiOf(main) << '\n';
  } else if (verb == "dpi-change") {
    // "dpi-change FROM TO": tells the window, drawn at DPI FROM, what the system tells it
    // when it is moved to a monitor of DPI TO, with the outer rectangle that the system would
    // suggest: the same corner, the size scaled from the present one.
    int old = 0, dpi = 0;
    std::istringstream(arg) >> old >> dpi;
    RECT r;
    GetWindowRect(main, &r);
    RECT suggested{r.left, r.top, r.left + MulDiv(r.right - r.left, dpi, old),
                   r.top + MulDiv(r.bottom - r.top, dpi, old)};
    // The rectangle is passed by address: it is put into the program's memory.
    RemoteBuffer remote(main, sizeof(RECT));
    if (old <= 0 || dpi <= 0 || !remote.Valid() || !remote.Write(&suggested, sizeof(suggested))) {
      out << "error dpi-change " << arg << '\n';
    } else {
      Send(main, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi),
           reinterpret_cast<LPARAM>(remote.Address()));
      WaitUntilIdle(main);
      out << "changed\t" << dpi << '\n';
    }
  } else if (verb == "controls") {
    for (HWND hwnd : Descendants(main)) {
      std::string cls = ClassOf(hwnd);
      LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
      if (cls == Utf8(sb::win32::kPageClass)) {
        out << "page\t" << GetDlgCtrlID(hwnd) << '\t' << ClassOf(GetParent(hwnd)) << '\t';
        PrintRect(out, PlaceInParent(hwnd));
        out << '\t' << ((style & WS_VISIBLE) ? 1 : 0) << '\n';
        continue;
      }
      const sb::ControlDef* def = DefinitionOf(hwnd);
      if (!def) continue;  // a part of a control (a tooltip, an edit of a combo box)
      out << "control\t" << sb::GbkToUtf8(def->name) << '\t' << cls << '\t' << Container(hwnd, main)
          << '\t';
      PrintRect(out, PlaceInParent(hwnd));
      out << '\t' << ((style & WS_VISIBLE) ? 1 : 0) << '\t' << ((style & WS_TABSTOP) ? 1 : 0)
          << '\t' << TextOf(hwnd) << '\n';
    }
  } else if (verb == "tabs") {  // captions of the tabs, the shown page
    HWND tab = TabControl();
    int count = static_cast<int>(Send(tab, TCM_GETITEMCOUNT));
    out << "tabs\t" << count << '\t' << Send(tab, TCM_GETCURSEL) << '\n';
    RemoteBuffer remote(tab, sizeof(TCITEMW) + 512);
    for (int i = 0; i < count && remote.Valid(); ++i) {
      TCITEMW item{};
      item.mask = TCIF_TEXT;
      item.pszText = reinterpret_cast<wchar_t*>(remote.Address() + sizeof(TCITEMW));
      item.cchTextMax = 255;
      wchar_t text[256] = {};
      remote.Write(&item, sizeof(item));
      remote.Write(text, sizeof(text) - 2, sizeof(TCITEMW));
      Send(tab, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(remote.Address()));
      remote.Read(text, sizeof(text) - 2, sizeof(TCITEMW));
      RECT r{};
      remote.Write(&r, sizeof(r));
      Send(tab, TCM_GETITEMRECT, i, reinterpret_cast<LPARAM>(remote.Address()));
      remote.Read(&r, sizeof(r));
      MapWindowPoints(tab, nullptr, reinterpret_cast<POINT*>(&r), 2);
      out << "tab\t" << i << '\t' << Utf8(text) << '\t';
      PrintRect(out, r);  // on the screen
      out << '\n';
    }
  } else if (verb == "screen") {  // a control's rectangle on the screen, and what is visible
    HWND hwnd = FindControl(arg);
    if (!hwnd) {
      out << "error no control " << arg << '\n';
    } else {
      RECT r;
      GetWindowRect(hwnd, &r);
      out << "screen\t";
      PrintRect(out, r);
      out << '\t' << (IsWindowVisible(hwnd) ? 1 : 0) << '\n';
    }
  } else if (verb == "bmclick") {  // a click where the mouse cannot reach
    HWND hwnd = FindControl(arg);
    if (!hwnd) {
      out << "error no control " << arg << '\n';
    } else {
      auto start = std::chrono::steady_clock::now();
      Send(hwnd, BM_CLICK);
      std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      out << "clicked\t" << took.count() << '\n';
    }
  } else if (verb == "refill") {
    // A click on a button whose handler refills the list, timed until the list is refilled
    // (the file is read off the window's thread, and the list filled when that is done) and
    // the program waits for input again: the refill's redraw is in the figure. One item is
    // taken out first, so that the refill shows in the count.
    HWND hwnd = FindControl(arg);
    HWND list = FindControl("列表框1");
    if (!hwnd || !list) {
      out << "error no control " << arg << '\n';
    } else {
      const LRESULT full = Send(list, LB_GETCOUNT);
      if (full > 0) Send(list, LB_DELETESTRING, 0);
      auto start = std::chrono::steady_clock::now();
      Send(hwnd, BM_CLICK);
      std::chrono::duration<double, std::milli> click = std::chrono::steady_clock::now() - start;
      for (int i = 0; i < 10000 && full > 0 && Send(list, LB_GETCOUNT) != full; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      const bool idle = WaitUntilIdle(main);
      std::chrono::duration<double, std::milli> drawn = std::chrono::steady_clock::now() - start;
      out << "refilled\t" << drawn.count() << '\t' << click.count() << '\t' << (idle ? 1 : 0)
          << '\n';
    }
  } else if (verb == "list") {
    HWND list = FindControl("列表框1");
    int count = static_cast<int>(Send(list, LB_GETCOUNT));
    out << "list\t" << count << '\t' << static_cast<int>(Send(list, LB_GETCURSEL)) << '\t'
        << Send(list, LB_GETITEMHEIGHT, 0) << '\t' << Send(list, LB_GETTOPINDEX) << '\n';
    for (int i = 0; i < count && i < 50; ++i) {
      std::wstring text(Send(list, LB_GETTEXTLEN, i) + 1, L'\0');
      text.resize(Send(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data())));
      out << "item\t" << i << '\t' << Utf8(text) << '\n';
    }
  } else if (verb == "slider") {
    HWND slider = FindControl("滑块条1");
    out << "slider\t" << Send(slider, TBM_GETPOS) << '\t' << Send(slider, TBM_GETRANGEMIN) << '\t'
        << Send(slider, TBM_GETRANGEMAX) << '\t' << Send(slider, TBM_GETPAGESIZE) << '\t'
        << Send(slider, TBM_GETLINESIZE) << '\n';
    RECT thumb{};
    RemoteBuffer remote(slider, sizeof(RECT));
    remote.Write(&thumb, sizeof(thumb));
    Send(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(remote.Address()));
    remote.Read(&thumb, sizeof(thumb));
    MapWindowPoints(slider, nullptr, reinterpret_cast<POINT*>(&thumb), 2);
    out << "thumb\t";
    PrintRect(out, thumb);
    out << '\n';
  } else if (verb == "hit") {  // the control that a click at a point of the screen reaches
    POINT p{};
    std::istringstream(arg) >> p.x >> p.y;
    HWND hwnd = WindowFromPoint(p);
    const sb::ControlDef* def = hwnd ? DefinitionOf(hwnd) : nullptr;
    out << "hit\t" << (def ? sb::GbkToUtf8(def->name) : ClassOf(hwnd)) << '\n';
  } else if (verb == "focus") {  // the control that has the keyboard focus
    out << "focus\t" << FocusName(main) << '\n';
  } else if (verb == "focus-moved") {  // the focus once it has left the control named, or
                                       // after ten seconds
    std::string focus = FocusName(main);
    for (int i = 0; i < 1000 && focus == arg; ++i) {
      std::this_thread::sleep_for(10ms);
      focus = FocusName(main);
    }
    out << "focus\t" << focus << '\n';
  } else if (verb == "dialog" || verb == "dialog-cancel") {
    // Waits for the program's file dialog, types the path into its file name box and
    // confirms it (or cancels), then waits until the dialog has gone.
    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    HWND dialog = nullptr;
    for (int i = 0; i < 200 && !(dialog = FindFileDialog(pid)); ++i) {
      std::this_thread::sleep_for(100ms);
    }
    if (!dialog) {
      out << "error no dialog\n";
    } else {
      std::this_thread::sleep_for(500ms);  // let it finish filling its folder view
      std::string title = TextOf(dialog);
      std::string types = TextOf(GetDlgItem(dialog, 0x470));  // cmb1: the file types
      if (verb == "dialog") {
        HWND name = GetDlgItem(dialog, 0x47c);  // cmb13: the file name box
        HWND edit = name ? FindWindowExW(name, nullptr, L"Edit", nullptr) : nullptr;
        if (!edit) edit = GetDlgItem(dialog, 0x480);  // edt1, in older templates
        if (!edit) edit = name;
        std::wstring path = Wide(arg);
        Send(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
      } else {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
      }
      for (int i = 0; i < 100 && IsWindow(dialog); ++i) std::this_thread::sleep_for(100ms);
      out << (IsWindow(dialog) ? "error dialog still open" : "closed") << '\t' << title << '\t'
          << types << '\n';
    }
  } else if (verb == "glyphs") {  // each text of the window, its font's face and the
                                  // characters that font lacks
    std::string probe = RunGlyphProbe(main);
    out << (probe.empty() ? "error the glyph probe wrote nothing" : "glyphs") << '\n';
    std::istringstream rows(probe);
    std::string row;
    while (std::getline(rows, row)) {
      std::istringstream fields(row);
      std::string handle, part, rest;
      std::getline(fields, handle, '\t');
      std::getline(fields, part, '\t');
      std::getline(fields, rest);
      HWND hwnd = reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::stoull(handle)));
      const sb::ControlDef* def = DefinitionOf(hwnd);
      std::string name = def ? sb::GbkToUtf8(def->name) : ClassOf(hwnd);
      out << "text\t" << name << (part.empty() ? "" : " " + part) << '\t' << rest << '\n';
    }
  } else if (verb == "foreground") {
    // Whether the program's window is the foreground one, minimised, shown; and how many
    // windows of its class are shown (a second start must not add one).
    int shown = 0;
    EnumWindows(CountShownMainWindows, reinterpret_cast<LPARAM>(&shown));
    out << "foreground\t" << (GetForegroundWindow() == main ? 1 : 0) << '\t'
        << (IsIconic(main) ? 1 : 0) << '\t' << (IsWindowVisible(main) ? 1 : 0) << '\t' << shown
        << '\n';
  } else if (verb == "settings-open") {  // the settings dialog, from the system menu's item
    PostMessageW(main, WM_SYSCOMMAND, sb::win32::kSettingsCommand, 0);
    HWND dialog = WaitForWindow(main, kDialogClass, Utf8(L"\u8bbe\u7f6e"), "SysTabControl32", 20);
    out << (dialog ? "opened" : "error no settings dialog") << '\n';
  } else if (verb == "settings-rows") {  // the rows of the hotkey page's list
    HWND dialog = WaitForWindow(main, kDialogClass, "", "SysTabControl32", 10);
    HWND list = dialog ? ChildOfClass(dialog, "SysListView32") : nullptr;
    if (!list) {
      out << "error no settings dialog\n";
    } else {
      HWND tabs = ChildOfClass(dialog, "SysTabControl32");
      out << "settings\t" << TextOf(dialog) << '\t' << Send(tabs, TCM_GETITEMCOUNT) << '\n';
      PrintListView(list, out);
    }
  } else if (verb == "settings-click") {  // "settings-click ID": a button of the hotkey page
    HWND dialog = WaitForWindow(main, kDialogClass, "", "SysTabControl32", 10);
    HWND button = dialog ? ChildWithId(dialog, std::stoi(arg)) : nullptr;
    if (button) PostMessageW(button, BM_CLICK, 0, 0);
    out << (button ? "clicked" : "error no such button") << '\n';
  } else if (verb == "settings-tab") {  // "settings-tab N": the settings dialog's Nth page
    HWND dialog = WaitForWindow(main, kDialogClass, "", "SysTabControl32", 10);
    HWND tabs = dialog ? ChildOfClass(dialog, "SysTabControl32") : nullptr;
    RemoteBuffer remote(main, sizeof(NMHDR));
    if (tabs && remote.Valid()) {  // WM_NOTIFY is not carried across processes: its NMHDR is
      Send(tabs, TCM_SETCURSEL, std::stoi(arg));
      NMHDR changed{tabs, static_cast<UINT_PTR>(GetDlgCtrlID(tabs)),
                    static_cast<UINT>(TCN_SELCHANGE)};
      remote.Write(&changed, sizeof changed);
      Send(dialog, WM_NOTIFY, changed.idFrom, reinterpret_cast<LPARAM>(remote.Address()));
    }
    out << (tabs ? "shown" : "error no settings dialog") << '\n';
  } else if (verb == "settings-room") {
    // The room page: the play box, the outputs (the chosen one's index), the mix box, the
    // microphones (the chosen one's index), the level and the state line.
    HWND dialog = WaitForWindow(main, kDialogClass, "", "SysTabControl32", 10);
    HWND play = dialog ? ChildWithId(dialog, sb::win32::kRoomPlayId) : nullptr;
    if (!play) {
      out << "error no room page\n";
    } else {
      const auto items = [&](int id) {
        HWND box = ChildWithId(dialog, id);
        std::string all;
        const int count = static_cast<int>(Send(box, CB_GETCOUNT));
        for (int i = 0; i < count; ++i) {  // the system carries the combo box's texts
          const LRESULT length = Send(box, CB_GETLBTEXTLEN, i);
          if (length < 0 || length > 1000) continue;
          std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
          Send(box, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
          text.resize(static_cast<std::size_t>(length));
          all += (i ? "|" : "") + Utf8(text);
        }
        return all + '\t' + std::to_string(Send(box, CB_GETCURSEL));
      };
      out << "room\t" << (Send(play, BM_GETCHECK) == BST_CHECKED) << '\t'
          << items(sb::win32::kRoomOutputId) << '\t'
          << (Send(ChildWithId(dialog, sb::win32::kRoomMixId), BM_GETCHECK) == BST_CHECKED) << '\t'
          << items(sb::win32::kRoomMicrophoneId) << '\t'
          << Send(ChildWithId(dialog, sb::win32::kRoomLevelId), TBM_GETPOS) << '\t'
          << TextOf(ChildWithId(dialog, sb::win32::kRoomStateId)) << '\n';
    }
  } else if (verb == "settings-pick") {  // "settings-pick ID TEXT": a combo box's item
    HWND dialog = WaitForWindow(main, kDialogClass, "", "SysTabControl32", 10);
    const std::size_t space = arg.find(' ');
    const int id = std::stoi(arg.substr(0, space));
    HWND box = dialog ? ChildWithId(dialog, id) : nullptr;
    const std::wstring wanted = space != std::string::npos ? Wide(arg.substr(space + 1)) : L"";
    const LRESULT at = box ? Send(box, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                  reinterpret_cast<LPARAM>(wanted.c_str()))
                           : CB_ERR;
    if (at != CB_ERR) {
      Send(box, CB_SETCURSEL, static_cast<WPARAM>(at));
      Send(GetParent(box), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
           reinterpret_cast<LPARAM>(box));
    }
    out << (at != CB_ERR ? "picked" : "error no such item") << '\n';
  } else if (verb == "dialog-close") {  // "dialog-close CHILDCLASS": the dialog that has one
    HWND dialog = WaitForWindow(main, kDialogClass, "", arg, 5);
    if (dialog) PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    for (int i = 0; i < 100 && dialog && IsWindow(dialog); ++i) std::this_thread::sleep_for(50ms);
    out << (dialog && !IsWindow(dialog) ? "closed" : "error no dialog") << '\n';
  } else if (verb == "capture") {
    // The key capture dialog, waited for: its title, and the texts of its combination and its
    // reason lines.
    HWND dialog = WaitForWindow(main, kDialogClass, "", Utf8(sb::win32::kKeyCaptureClass), 10);
    if (!dialog) {
      out << "error no capture dialog\n";
    } else {
      out << "capture\t" << TextOf(dialog) << '\t'
          << TextOf(ChildWithId(dialog, sb::win32::kCaptureKeysId)) << '\t'
          << TextOf(ChildWithId(dialog, sb::win32::kCaptureReasonId)) << '\n';
    }
  } else if (verb == "capture-gone") {  // whether the capture dialog has closed (within 5 s)
    HWND dialog = nullptr;
    for (int i = 0; i < 50; ++i) {
      dialog = WaitForWindow(main, kDialogClass, "", Utf8(sb::win32::kKeyCaptureClass), 0);
      if (!dialog) break;
      std::this_thread::sleep_for(100ms);
    }
    out << "gone\t" << (dialog ? 0 : 1) << '\n';
  } else if (verb == "question") {
    // "question yes|no": answers the program's yes/no message box; its text.
    HWND box = WaitForWindow(main, kDialogClass, "", "!question", 10);
    if (!box) {
      out << "error no question\n";
    } else {
      std::string said;
      for (HWND child : Descendants(box)) {
        if (ClassOf(child) == "Static") said += TextOf(child);
      }
      for (char& c : said) {
        if (c == '\n' || c == '\r') c = ' ';  // one line of the answer
      }
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(arg == "yes" ? IDYES : IDNO, BN_CLICKED), 0);
      out << "question\t" << said << '\n';
    }
  } else if (verb == "menu") {  // the program's popup menu, waited for: its rectangle
    HWND menu = WaitForWindow(main, kMenuClass, "", "", 5);
    if (!menu) {
      out << "error no menu\n";
    } else {
      RECT r;
      GetWindowRect(menu, &r);
      out << "menu\t";
      PrintRect(out, r);
      out << '\n';
    }
  } else if (verb == "menu-gone") {  // whether no popup menu is shown (within 5 s)
    HWND menu = nullptr;
    for (int i = 0; i < 50; ++i) {
      menu = WaitForWindow(main, kMenuClass, "", "", 0);
      if (!menu) break;
      std::this_thread::sleep_for(100ms);
    }
    out << "gone\t" << (menu ? 0 : 1) << '\n';
  } else if (verb == "minimize") {
    ShowWindow(main, SW_MINIMIZE);
    out << "ok\n";
  } else if (verb == "close") {
    PostMessageW(main, WM_CLOSE, 0, 0);
    out << "ok\n";
  } else {
    out << "error unknown command " << verb << '\n';
  }
}

}  // namespace

int wmain(int, wchar_t**) {
  // The program's windows in the pixels they are drawn in, at any DPI.
  sb::win32::BecomeDpiAware();
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "quit") break;
    std::ostringstream out;
    Command(line, out);
    std::cout << out.str() << "end" << std::endl;
  }
  return 0;
}
