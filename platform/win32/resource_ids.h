// Numbers of the program file's resources, shared by resources.rc and the code.
#pragma once

#define SB_IDI_PROGRAM 1
#define SB_IDR_BANNER 101
#define SB_IDR_BADGE 102
#define SB_IDR_WINDOW_SOUND 103

// The hotkey dialogs; their controls' numbers are those of control_ids.h.
#define SB_IDD_KEY_CAPTURE 201
#define SB_IDD_SETTINGS 202
#define SB_IDD_HOTKEY_PAGE 203
#define SB_IDD_ROOM_PAGE 204
#define SB_IDC_PROMPT 1001
#define SB_IDC_KEYS 1002
#define SB_IDC_REASON 1003
#define SB_IDC_CAPTURE 1004
#define SB_IDC_TABS 1010
#define SB_IDC_INTRO 1020
#define SB_IDC_NOTE 1021
#define SB_IDC_LIST 1022
#define SB_IDC_ASSIGN_STOP 1023
#define SB_IDC_CLEAR 1024
#define SB_IDC_ROOM_INTRO 1030
#define SB_IDC_ROOM_PLAY 1031
#define SB_IDC_ROOM_OUTPUT_LABEL 1032
#define SB_IDC_ROOM_OUTPUT 1033
#define SB_IDC_ROOM_MIX 1034
#define SB_IDC_ROOM_MICROPHONE 1035
#define SB_IDC_ROOM_LEVEL_LABEL 1036
#define SB_IDC_ROOM_LEVEL 1037
#define SB_IDC_ROOM_STATE 1038
