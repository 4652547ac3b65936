// Numbers of the program file's resources, shared by resources.rc and the code.
#pragma once

#define SB_IDI_PROGRAM 1
#define SB_IDR_BANNER 101
#define SB_IDR_BADGE 102
#define SB_IDR_WINDOW_SOUND 103
