// The DPI the program draws at. The window definition is in 96-DPI units; the program scales
// it to the DPI of the monitor its window is on. The functions of newer Windows that this
// needs are looked up at run time, so that the program still starts where they are missing.
#pragma once

#include <windows.h>

namespace sb::win32 {

// Makes the process per-monitor DPI aware, version 2, where the system has it (Windows 10
// 1703 and later), else system DPI aware. The program's manifest asks for the same; this
// holds where the manifest's setting is not read. Call before the first window is made.
void BecomeDpiAware();

// The DPI that `window` is drawn at: its monitor's on a per-monitor aware system, else the
// system's.
int DpiOf(HWND window);

}  // namespace sb::win32
