; The installer for Windows, built by package-windows.sh with makensis:
;   makensis -DSTAGE=FOLDER -DVERSION=1.0.0.0 -DOUTFILE=PATH windows-installer.nsi
; FOLDER holds what the zip holds (the programs, README.txt and firmware\README.txt). It installs
; them into Program Files, adds a Start-menu shortcut for the window (and one for the demo), an
; entry in Apps & features and an uninstaller. /S installs silently; /D=PATH (last) elsewhere.
Unicode true
Target amd64-unicode
SetCompressor zlib
RequestExecutionLevel admin

!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\wqj5-updater"
!define MENU "$SMPROGRAMS\TAVO WQJ-5"

Name "TAVO WQJ-5 Firmware Updater"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\wqj5-updater"
InstallDirRegKey HKLM "${KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "TAVO WQJ-5"
VIAddVersionKey /LANG=1033 "FileDescription" "Updater setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
  SetShellVarContext all
  SetRegView 64
  SetOutPath "$INSTDIR"
  File "${STAGE}\wqj5-updater.exe"
  File "${STAGE}\wqj5.exe"
  File "${STAGE}\wqj5-demo.exe"
  File "${STAGE}\wqj5-device-emulator.exe"
  File "${STAGE}\README.txt"
  ; Where the maker's images go: the programs look here when nothing else names a folder.
  SetOutPath "$INSTDIR\firmware"
  File "${STAGE}\firmware\README.txt"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "${MENU}"
  CreateShortcut "${MENU}\WQJ-5 Firmware Updater.lnk" "$INSTDIR\wqj5-updater.exe"
  CreateShortcut "${MENU}\WQJ-5 Firmware Updater Demo.lnk" "$INSTDIR\wqj5-demo.exe"
  CreateShortcut "${MENU}\Firmware folder.lnk" "$INSTDIR\firmware"

  WriteRegStr HKLM "${KEY}" "DisplayName" "TAVO WQJ-5 Firmware Updater"
  WriteRegStr HKLM "${KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${KEY}" "DisplayIcon" "$INSTDIR\wqj5-updater.exe"
  WriteRegStr HKLM "${KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${KEY}" "NoRepair" 1
SectionEnd

; Removes what the installer put there, and nothing else: images the user put into firmware\
; stay, and with them the folder.
Section "Uninstall"
  SetShellVarContext all
  SetRegView 64
  Delete "${MENU}\WQJ-5 Firmware Updater.lnk"
  Delete "${MENU}\WQJ-5 Firmware Updater Demo.lnk"
  Delete "${MENU}\Firmware folder.lnk"
  RMDir "${MENU}"
  Delete "$INSTDIR\wqj5-updater.exe"
  Delete "$INSTDIR\wqj5.exe"
  Delete "$INSTDIR\wqj5-demo.exe"
  Delete "$INSTDIR\wqj5-device-emulator.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\firmware\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR\firmware"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${KEY}"
SectionEnd
