// The Windows program: builds the one window from its definition, runs the message loop on
// this thread until the window is closed, then ends. What the first paint does not need
// comes after it: COM and the media player are made once the window is drawn (the DLLs of
// the common controls, the shell, the file dialog, COM and the sound output are loaded at
// their first call; see CMakeLists.txt).
// windows.h first: the other Win32 headers build on it.
// clang-format off
#include <windows.h>
#include <objbase.h>
// clang-format on

#include "app/dispatcher.h"
#include "board/player/deferred_player.h"
#include "platform/win32/dpi.h"
#include "platform/win32/main_window.h"
#include "platform/win32/services.h"
#include "platform/win32/win32_files.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  sb::win32::BecomeDpiAware();
  bool com = false;
  int status = 0;
  {
    sb::win32::Win32Shell shell;
    sb::win32::Win32Files files;
    sb::win32::Win32FileDialog dialog;
    sb::win32::Win32ListBox list;
    sb::DeferredPlayer player;
    sb::win32::MainWindow window(instance);
    sb::Dispatcher dispatcher(sb::Ports{player, shell, window, window, list, dialog, files});
    if (window.Create(dispatcher, list, dialog)) {
      // The window is on the screen. The file dialog and the shell want COM on this thread.
      com = SUCCEEDED(OleInitialize(nullptr));
      player.Get();  // now the sound device
      MSG msg;
      BOOL got;
      while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0 && got != -1) {
        // The dialog manager moves the focus with the Tab key and the arrow keys.
        if (!IsDialogMessageW(window.Handle(), &msg)) {
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
        }
      }
    } else {
      status = 1;
    }
  }
  if (com) OleUninitialize();
  return status;
}
