; The Windows installer of the sound board: for the current user, without administrator
; rights. The program goes to %LOCALAPPDATA%\Programs\VornelSoundboard\ (so music.ini beside
; it is writable), the demo sounds to %APPDATA%\VornelSoundboard\yinxiao\ where the program
; looks for them; a sound file that is already there is never replaced.
;
; makensis -INPUTCHARSET UTF8 -DSB_VERSION=4.0.0.0 -DSB_PROGRAM=<exe> -DSB_SOUNDS=<yinxiao dir>
;          -DSB_ICON=<ico> -DSB_OUTPUT=<setup exe> installer.nsi
; (run with a UTF-8 locale, so the sound files' Chinese names are read right)

Unicode true
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
; The release names the file "...-setup.exe"; its manifest asks for no elevation, so Windows
; does not treat it by its name.
!pragma warning disable 9000

!include "MUI2.nsh"

!define PRODUCT_KEY "VornelSoundboard"
!define PRODUCT_NAME "Vornel主持人音效板"
!define PUBLISHER "Vornel"
!define EXE_NAME "vornel-soundboard.exe"
!define SHORTCUT_NAME "Vornel主持人音效板.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT_KEY}"
!define SOUND_DIR "$APPDATA\${PRODUCT_KEY}\yinxiao"

Name "${PRODUCT_NAME}"
OutFile "${SB_OUTPUT}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_KEY}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${SB_VERSION}"
VIFileVersion "${SB_VERSION}"

!define MUI_ICON "${SB_ICON}"
!define MUI_UNICON "${SB_ICON}"
!define MUI_ABORTWARNING
!define MUI_LANGDLL_REGISTRY_ROOT HKCU
!define MUI_LANGDLL_REGISTRY_KEY "Software\${PRODUCT_KEY}"
!define MUI_LANGDLL_REGISTRY_VALUENAME "InstallerLanguage"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE_NAME}"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "$(KeptText)"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one used when the system's is neither.
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${PRODUCT_NAME} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "版权所有 (C) 2026 Vornel，保留所有权利。"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${SB_VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${SB_VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Vornel Soundboard"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Vornel Soundboard setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (C) 2026 Vornel. All rights reserved."
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${SB_VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${SB_VERSION}"

LangString ProgramSection ${LANG_SIMPCHINESE} "主程序"
LangString ProgramSection ${LANG_ENGLISH} "Program"
LangString SoundsSection ${LANG_SIMPCHINESE} "示例音效包"
LangString SoundsSection ${LANG_ENGLISH} "Demo sound pack"
LangString DesktopSection ${LANG_SIMPCHINESE} "桌面快捷方式"
LangString DesktopSection ${LANG_ENGLISH} "Desktop shortcut"
LangString ProgramDesc ${LANG_SIMPCHINESE} "音效板程序、开始菜单快捷方式和卸载程序。"
LangString ProgramDesc ${LANG_ENGLISH} "The sound board, its Start menu shortcut and its uninstaller."
LangString SoundsDesc ${LANG_SIMPCHINESE} "每个按钮的示例音效，装到 %APPDATA%\VornelSoundboard\yinxiao\；已有的文件不会被覆盖。"
LangString SoundsDesc ${LANG_ENGLISH} "A demo sound for every button, put in %APPDATA%\VornelSoundboard\yinxiao\; files already there are never replaced."
LangString DesktopDesc ${LANG_SIMPCHINESE} "在桌面上放一个快捷方式。"
LangString DesktopDesc ${LANG_ENGLISH} "Put a shortcut on the desktop."
LangString KeptText ${LANG_SIMPCHINESE} "将删除程序和快捷方式。你的自定义列表 music.ini、设置 settings.ini 和音效文件夹 ${SOUND_DIR} 会保留。"
LangString KeptText ${LANG_ENGLISH} "The program and its shortcuts will be removed. Your list (music.ini), your settings (settings.ini) and the sound folder ${SOUND_DIR} are kept."
LangString KeptDone ${LANG_SIMPCHINESE} "已保留：你的自定义列表 music.ini、设置 settings.ini 和音效文件夹 ${SOUND_DIR}"
LangString KeptDone ${LANG_ENGLISH} "Kept: your list (music.ini), your settings (settings.ini) and the sound folder ${SOUND_DIR}"

Section "!$(ProgramSection)" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=${EXE_NAME}" "${SB_PROGRAM}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${SHORTCUT_NAME}" "$INSTDIR\${EXE_NAME}" "" "$INSTDIR\${EXE_NAME}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${SB_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE_NAME},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "$(SoundsSection)" SecSounds
  SetOutPath "${SOUND_DIR}"
  SetOverwrite off
  File "${SB_SOUNDS}/*.mp3"
  SetOverwrite on
SectionEnd

Section "$(DesktopSection)" SecDesktop
  CreateShortcut "$DESKTOP\${SHORTCUT_NAME}" "$INSTDIR\${EXE_NAME}" "" "$INSTDIR\${EXE_NAME}" 0
SectionEnd

Section "-Size"
  ; The size shown in Add/Remove Programs, in KiB.
  SectionGetSize ${SecProgram} $0
  SectionGetSize ${SecSounds} $1
  IntOp $0 $0 + $1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "$(ProgramDesc)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecSounds} "$(SoundsDesc)"
  !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "$(DesktopDesc)"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  !insertmacro MUI_LANGDLL_DISPLAY
FunctionEnd

; The uninstaller removes what the installer made, and keeps the user's data: music.ini and
; settings.ini beside the program (so the program's folder stays when it holds one) and the
; sound folder.
Section "Uninstall"
  Delete "$INSTDIR\${EXE_NAME}"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\${SHORTCUT_NAME}"
  Delete "$DESKTOP\${SHORTCUT_NAME}"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\${PRODUCT_KEY}"
  DetailPrint "$(KeptDone)"
  MessageBox MB_OK|MB_ICONINFORMATION "$(KeptDone)" /SD IDOK
SectionEnd

Function un.onInit
  !insertmacro MUI_UNGETLANGUAGE
FunctionEnd
