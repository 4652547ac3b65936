// Loaded into the running program by the test driver ("glyphs"): on a thread of its own it
// reads, inside the program's process, the font each control really draws with, and notes
// for every caption, tab and list item the characters that font has no glyph for. It writes
// one line per text to "<this DLL>.txt" (UTF-8, tab-separated: window handle, part, face,
// missing characters, text, the font's height as asked for (LOGFONT's lfHeight), the text's
// width in that font and the width of the control's client area), then unloads itself.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <string>
#include <vector>

#include "platform/win32/control_ids.h"

namespace {

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

BOOL CALLBACK AddWindow(HWND hwnd, LPARAM lp) {
  reinterpret_cast<std::vector<HWND>*>(lp)->push_back(hwnd);
  return TRUE;
}

class Probe {
 public:
  Probe() : dc_(CreateCompatibleDC(nullptr)) {}
  ~Probe() { DeleteDC(dc_); }

  void Text(HWND hwnd, const std::string& part, const std::wstring& text) {
    if (text.empty()) return;
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc_, font ? font : GetStockObject(SYSTEM_FONT));
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc_, LF_FACESIZE, face);
    std::vector<WORD> glyphs(text.size());
    GetGlyphIndicesW(dc_, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                     GGI_MARK_NONEXISTING_GLYPHS);
    SIZE extent{};
    GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc_, old);
    LOGFONTW asked{};
    if (font) GetObjectW(font, sizeof(asked), &asked);
    RECT client{};
    GetClientRect(hwnd, &client);
    std::wstring missing;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (glyphs[i] == 0xFFFF && missing.find(text[i]) == std::wstring::npos) missing += text[i];
    }
    out_ += std::to_string(reinterpret_cast<UINT_PTR>(hwnd)) + '\t' + part + '\t' + Utf8(face) +
            '\t' + Utf8(missing) + '\t' + Utf8(text) + '\t' + std::to_string(asked.lfHeight) +
            '\t' + std::to_string(extent.cx) + '\t' + std::to_string(client.right) + '\n';
  }

  void Window(HWND hwnd) {
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    std::wstring name = cls;
    if (name == WC_BUTTONW || name == WC_STATICW) {
      std::wstring text(GetWindowTextLengthW(hwnd) + 1, L'\0');
      text.resize(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size())));
      Text(hwnd, "", text);
    } else if (name == WC_TABCONTROLW) {
      int count = static_cast<int>(SendMessageW(hwnd, TCM_GETITEMCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        wchar_t text[256] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 255;
        SendMessageW(hwnd, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
        Text(hwnd, "tab " + std::to_string(i), text);
      }
    } else if (name == WC_LISTBOXW) {
      int count = static_cast<int>(SendMessageW(hwnd, LB_GETCOUNT, 0, 0));
      for (int i = 0; i < count && i < 50; ++i) {
        std::wstring text(SendMessageW(hwnd, LB_GETTEXTLEN, i, 0) + 1, L'\0');
        text.resize(SendMessageW(hwnd, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text.data())));
        Text(hwnd, "item " + std::to_string(i), text);
      }
    }
  }

  const std::string& Result() const { return out_; }

 private:
  HDC dc_;
  std::string out_;
};

DWORD WINAPI Run(void* module) {
  HWND main = FindWindowW(sb::win32::kMainWindowClass, nullptr);
  std::vector<HWND> all;
  if (main) EnumChildWindows(main, AddWindow, reinterpret_cast<LPARAM>(&all));
  Probe probe;
  for (HWND hwnd : all) probe.Window(hwnd);

  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(static_cast<HMODULE>(module), path, MAX_PATH);
  std::wstring done = std::wstring(path) + L".txt";
  std::wstring writing = done + L".part";
  HANDLE h = CreateFileW(writing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(h, probe.Result().data(), static_cast<DWORD>(probe.Result().size()), &written,
              nullptr);
    CloseHandle(h);
    MoveFileExW(writing.c_str(), done.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    // The work runs once the loader has finished: it sends messages to the window's thread.
    HANDLE thread = CreateThread(nullptr, 0, Run, instance, 0, nullptr);
    if (thread) CloseHandle(thread);
  }
  return TRUE;
}
