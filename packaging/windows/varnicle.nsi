; The per-user installer of Varnicle (makensis; packaging/windows/make-package
; passes VERSION, ICON, OUTFILE and FILES, the list of the program's files).
;
; It needs no administrator: it installs under the user's own programs folder,
; makes one Start-menu shortcut and an uninstaller, and writes nothing else:
; no registry entry, no file outside the install folder but the shortcut. The
; uninstaller removes exactly the files it installed, so a folder the user
; chose that held other files keeps them.
; A 64-bit installer for a 64-bit program: it needs nothing 32-bit on the machine.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"

!define PRODUCT "Varnicle"
!define SHORTCUT "$SMPROGRAMS\Varnicle 확인.lnk"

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
VIAddVersionKey /LANG=1042 "CompanyName" "The Varnicle authors"
VIAddVersionKey /LANG=1042 "LegalCopyright" "© 2026 The Varnicle authors"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\varnicle.exe"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Korean"

!include "${FILES}"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Varnicle"
  !insertmacro VARNICLE_INSTALL_FILES
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\varnicle.exe" "" "$INSTDIR\varnicle.exe" 0
  ; varnicle-cli.exe (among the files) gets no shortcut: a console program
  ; started from the menu would close before its line could be read. Its
  ; folder is not added to PATH either, which would be a lasting change to
  ; the user's environment; terminals call it by its path.
SectionEnd

Section "Uninstall"
  Delete "${SHORTCUT}"
  !insertmacro VARNICLE_REMOVE_FILES
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
