// How the program's windows can be found from outside (the test driver, accessibility
// tools): window classes and control numbers. Free of Win32 headers.
#pragma once

namespace sb::win32 {

inline constexpr wchar_t kMainWindowClass[] = L"VornelSoundboardWindow";
inline constexpr wchar_t kPageClass[] = L"VornelTabPage";

// A control's number is kFirstControlId plus its index in WindowDefinition(); a page
// window's number is its page number (1 to 6).
inline constexpr int kFirstControlId = 100;

// The item of the window's system menu that opens the settings dialog (a WM_SYSCOMMAND below
// the system's own commands, its low four bits clear).
inline constexpr unsigned kSettingsCommand = 0x0110;

// The controls of the hotkey dialogs (resources.rc): the capture dialog's combination and
// reason, the settings dialog's tabs, and the hotkey page's list and buttons.
inline constexpr int kCaptureKeysId = 1002;
inline constexpr int kCaptureReasonId = 1003;
inline constexpr int kSettingsTabsId = 1010;
inline constexpr int kHotkeyListId = 1022;
inline constexpr int kAssignStopId = 1023;
inline constexpr int kClearSelectedId = 1024;
inline constexpr wchar_t kKeyCaptureClass[] = L"VornelKeyCapture";
// The room page's controls.
inline constexpr int kRoomIntroId = 1030;
inline constexpr int kRoomPlayId = 1031;
inline constexpr int kRoomOutputLabelId = 1032;
inline constexpr int kRoomOutputId = 1033;
inline constexpr int kRoomMixId = 1034;
inline constexpr int kRoomMicrophoneId = 1035;
inline constexpr int kRoomLevelLabelId = 1036;
inline constexpr int kRoomLevelId = 1037;
inline constexpr int kRoomStateId = 1038;

}  // namespace sb::win32
