// The Windows program: builds the one window from its definition, runs the message loop on
// this thread until the window is closed, then ends. Without arguments it opens the window,
// or, when a copy runs already for this user in this session, brings that copy's window to the
// front and ends; with an action (--play, --play-list, --stop, --volume; see --help) it sends it
// to the running copy through the command pipe (command_pipe.h) and ends at once, its exit
// status telling how it went. What the first paint does not need comes after it: COM and the
// media player are made once the window is drawn (the DLLs of the common controls, the shell,
// the file dialog, COM and the sound output are loaded at their first call; see
// CMakeLists.txt). The global hotkeys of settings.ini are read and registered once the window
// is shown (hotkeys/hotkeys.h, win32_hotkeys.h), and so is the room's section, which makes
// the room output when the user turned it on (room/room.h, win32_room.h).
// windows.h first: the other Win32 headers build on it.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
// clang-format on

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.h"
#include "app/remote_command.h"
#include "board/player/backend.h"
#include "board/player/deferred_player.h"
#include "hotkeys/hotkeys.h"
#include "platform/win32/command_pipe.h"
#include "platform/win32/dpi.h"
#include "platform/win32/hotkey_dialogs.h"
#include "platform/win32/main_window.h"
#include "platform/win32/services.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_hotkeys.h"
#include "platform/win32/win32_room.h"
#include "room/room.h"

namespace {

// The arguments after the program's name. The shell's splitter is loaded only when there are
// any, so that a start without them loads no more than before.
sb::Invocation ReadArguments(PCWSTR commandLine) {
  while (commandLine != nullptr && (*commandLine == L' ' || *commandLine == L'\t')) ++commandLine;
  std::vector<std::string> args;
  if (commandLine != nullptr && *commandLine != L'\0') {
    int count = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
      for (int i = 1; i < count; ++i) args.push_back(sb::win32::Narrow(argv[i]));
      LocalFree(argv);
    }
  }
  const std::vector<std::string_view> views(args.begin(), args.end());
  return sb::ParseArguments(views);
}

// Sends `command` to the running copy and prints how it went; the exit status, or -1 when no
// copy took it.
int Send(const std::wstring& pipe, const sb::RemoteCommand& command, bool evenIfNotRunning) {
  const sb::win32::PipeSent sent = sb::win32::SendCommandLine(pipe, sb::EncodeCommand(command),
                                                              command.action == sb::Action::Raise);
  if (sent.delivery == sb::Delivery::NotRunning && !evenIfNotRunning) return -1;
  const sb::Report report = sb::ReportDelivery(command, sent.delivery, sent.answer);
  sb::win32::PrintOut(report.text, report.error);
  return report.status;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
  const sb::Invocation asked = ReadArguments(commandLine);
  switch (asked.mode) {
    case sb::Invocation::Mode::Help:
      sb::win32::PrintOut(sb::HelpText(), false);
      return sb::kExitDone;
    case sb::Invocation::Mode::Bad:
      sb::win32::PrintOut("vornel-soundboard: " + asked.error + "\n" + sb::UsageHint(), true);
      return sb::kExitUsage;
    case sb::Invocation::Mode::Send:
      return Send(sb::win32::CommandPipeName(), asked.command, true);
    case sb::Invocation::Mode::Run:
      break;
  }
  // One copy per user and session: a later start brings its window to the front instead.
  const std::wstring pipeName = sb::win32::CommandPipeName();
  sb::win32::PipeClaim claim = sb::win32::ClaimCommandPipe(pipeName);
  if (claim.state == sb::win32::PipeClaim::State::OtherRunning) {
    const int status = Send(pipeName, sb::RemoteCommand{}, false);
    if (status >= 0) return status;
    // The other copy ended in between: this one opens its window after all.
    claim = sb::win32::ClaimCommandPipe(pipeName);
  }

  sb::win32::BecomeDpiAware();
  bool com = false;
  int status = 0;
  {
    sb::win32::Win32Shell shell;
    sb::win32::Win32Files files;
    sb::win32::Win32FileDialog dialog;
    sb::win32::Win32ListBox list;
    sb::PlayerEngine* engine = nullptr;
    sb::DeferredPlayer player([&engine] {
      auto made =
          std::make_unique<sb::PlayerEngine>(sb::CreateDecoderFactory(), sb::CreateAudioOutput());
      engine = made.get();
      return made;
    });
    sb::win32::MainWindow window(instance);
    sb::Dispatcher dispatcher(sb::Ports{player, shell, window, window, list, dialog, files});
    // Global keys: registered on the window once it is shown; a press runs what a click on
    // its button runs.
    sb::Hotkeys* keys = nullptr;
    sb::win32::Win32Hotkeys keyService([&keys](int id) {
      if (keys != nullptr) keys->Pressed(id);
    });
    sb::Hotkeys hotkeys(keyService, dispatcher, sb::SettingsStore(shell, files), window);
    keys = &hotkeys;
    // The room (settings.ini's [room]): nothing is made unless the user turned it on. Read
    // once the window is shown, after COM, which the device lists need.
    sb::win32::Win32Room roomPort([&player, &engine] {
      player.Get();
      return engine;
    });
    sb::Room room(roomPort, sb::SettingsStore(shell, files), window);
    sb::win32::HotkeyWindow hotkeyWindow(instance, window, hotkeys, keyService, &room);
    if (window.Create(dispatcher, list, dialog)) {
      keyService.SetWindow(window.Handle());
      hotkeyWindow.Attach();
      hotkeys.Start();
      // Later starts' actions, answered on this thread between its messages.
      std::unique_ptr<sb::win32::CommandPipeServer> commands;
      if (claim.state == sb::win32::PipeClaim::State::Serving) {
        commands = std::make_unique<sb::win32::CommandPipeServer>(
            claim.pipe, window, [&dispatcher, &window](std::string_view line) {
              return sb::AnswerLine(line, dispatcher,
                                    [&window] { sb::win32::RaiseWindow(window.Handle()); });
            });
        claim.pipe = INVALID_HANDLE_VALUE;  // the server's now
      }
      // The window is on the screen. The file dialog and the shell want COM on this thread.
      com = SUCCEEDED(OleInitialize(nullptr));
      player.Get();  // now the sound device
      room.Start();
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
  if (claim.pipe != INVALID_HANDLE_VALUE) CloseHandle(claim.pipe);
  if (com) OleUninitialize();
  return status;
}
