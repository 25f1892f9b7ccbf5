; The per-user installer of Varnicle (makensis; packaging/windows/make-package
; passes VERSION, ICON, OUTFILE, LICENCE (the licence page's text), SIZE_KB
; (the installed size) and FILES, the list of the program's files).
;
; It needs no administrator: it installs under the user's own programs folder,
; makes two Start-menu shortcuts (the window and the tray), an uninstaller,
; the uninstaller's entry in Apps & features (the user's own Uninstall key)
; and, only when the user keeps "Windows 시작 시 실행" chosen, the user's Run
; value "Varnicle Tray", the same value the tray's own menu item
; "로그인할 때 시작" sets and clears; it writes nothing else. The choice is off
; unless ticked (on the components page, or /AUTOSTART on a silent install's
; command line): a program that starts at every login is a lasting change the
; user asks for, as the tray's menu item is. The uninstaller first ends the
; user's running varnicle-tray (its files could not be removed while it
; runs), then removes exactly the files it installed, the shortcuts, the key
; and a Run value that starts this installation's tray, so a folder the user
; chose that held other files keeps them.
; A 64-bit installer for a 64-bit program: it needs nothing 32-bit on the machine.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"

!define PRODUCT "Varnicle"
!define PUBLISHER "The Varnicle authors"
!define SHORTCUT "$SMPROGRAMS\Varnicle 확인.lnk"
!define TRAY_SHORTCUT "$SMPROGRAMS\Varnicle 트레이.lnk"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "Varnicle Tray"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnicle"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Varnicle"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1042 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1042 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1042 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1042 "FileDescription" "Varnicle 확인 설치 프로그램"
VIAddVersionKey /LANG=1042 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1042 "LegalCopyright" "© 2026 ${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\varnicle.exe"

!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Korean"

; NSIS's Korean pages ask for 굴림, which Windows 10 and later no longer
; install by default; 맑은 고딕 (Malgun Gothic) comes with every Windows since 7.
SetFont /LANG=${LANG_KOREAN} "맑은 고딕" 9

!include "${FILES}"

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Varnicle" SEC_PROGRAM
  SectionIn RO
  !insertmacro VARNICLE_INSTALL_FILES
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\varnicle.exe" "" "$INSTDIR\varnicle.exe" 0
  CreateShortcut "${TRAY_SHORTCUT}" "$INSTDIR\varnicle-tray.exe" "" "$INSTDIR\varnicle-tray.exe" 0
  ; varnicle-cli.exe (among the files) gets no shortcut: a console program
  ; started from the menu would close before its line could be read. Its
  ; folder is not added to PATH either, which would be a lasting change to
  ; the user's environment; terminals call it by its path.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\varnicle.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The quoted path, as the tray's menu item writes it.
Section /o "Windows 시작 시 실행" SEC_AUTOSTART
  WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\varnicle-tray.exe"'
SectionEnd

; After the sections, whose numbers it needs.
Function .onInit
  SetShellVarContext current
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AUTOSTART" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SEC_AUTOSTART}
  ${EndIf}
FunctionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SEC_PROGRAM} "Varnicle 확인 창, 트레이(varnicle-tray)와 varnicle-cli"
  !insertmacro MUI_DESCRIPTION_TEXT ${SEC_AUTOSTART} "Windows에 로그인할 때 Varnicle 트레이를 시작합니다. 트레이 메뉴의 $\"로그인할 때 시작$\"으로 언제든 바꿀 수 있습니다."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  ; taskkill ends only this user's processes: the uninstaller runs as the
  ; user, unelevated.
  DetailPrint "실행 중인 Varnicle 트레이를 종료합니다"
  nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM varnicle-tray.exe'
  Pop $0
  ; Its files stay in use until the system has ended it.
  ${If} $0 == 0
    Sleep 1000
  ${EndIf}
  ; The value goes only when it starts this installation's tray: another
  ; copy's (an unpacked zip's) is not this uninstaller's to remove.
  ReadRegStr $0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
  StrCpy $1 '"$INSTDIR\varnicle-tray.exe"'
  StrLen $2 $1
  StrCpy $0 $0 $2
  ${If} $0 == $1
    DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${EndIf}
  Delete "${TRAY_SHORTCUT}"
  Delete "${SHORTCUT}"
  !insertmacro VARNICLE_REMOVE_FILES
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
