#include "platform/win32/dpi.h"

namespace sb::win32 {

namespace {

// Declared here, not taken from the SDK headers: the program is built for Windows 7 and
// finds these functions, when the system has them, by name.
using SetContextFn = BOOL(WINAPI*)(HANDLE context);
using SetAwareFn = BOOL(WINAPI*)();
using DpiForWindowFn = UINT(WINAPI*)(HWND window);

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
// https://learn.microsoft.com/windows/win32/hidpi/dpi-awareness-context
const HANDLE kPerMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));

FARPROC User32(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? GetProcAddress(user32, name) : nullptr;
}

}  // namespace

void BecomeDpiAware() {
  // https://learn.microsoft.com/windows/win32/api/winuser/nf-winuser-setprocessdpiawarenesscontext
  if (auto set = reinterpret_cast<SetContextFn>(
          reinterpret_cast<void*>(User32("SetProcessDpiAwarenessContext")))) {
    // Fails with ERROR_ACCESS_DENIED when the manifest has set it already.
    if (set(kPerMonitorAwareV2) || GetLastError() == ERROR_ACCESS_DENIED) return;
  }
  if (auto set =
          reinterpret_cast<SetAwareFn>(reinterpret_cast<void*>(User32("SetProcessDPIAware")))) {
    set();
  }
}

int DpiOf(HWND window) {
  static const auto forWindow =
      reinterpret_cast<DpiForWindowFn>(reinterpret_cast<void*>(User32("GetDpiForWindow")));
  if (forWindow && window) {
    if (const UINT dpi = forWindow(window)) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

}  // namespace sb::win32
