; The Windows installer of Korvane Ferrolin. packaging/windows/make-installer runs makensis with
;   /DVERSION=1.2.0          the program's version
;   /DSTAGE=<folder>         the files to install (programs, DLLs, plugin folders)
;   /DFILES=<file.nsh>       File commands for the staged files, made from the folder
;   /DREMOVE=<file.nsh>      Delete and RMDir commands for the same files, deepest first
;   /DOUTFILE=<setup.exe>    where the installer goes
; Installs for all users under Program Files; the uninstaller removes exactly these files.
; A 64-bit installer for the 64-bit program: it runs where the program runs, and Wine needs no
; 32-bit support to try it.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define PRODUCT "Korvane Ferrolin"
!define PUBLISHER "Korvane Software"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KorvaneFerrolin"
; The folder that the menu start works in; it holds the user's korvane.ini. The same folder as
; korvane --menu-start uses (%APPDATA%\Korvane).
!define USER_FOLDER "$APPDATA\Korvane"
; Where earlier versions put the Tally add-on, which is no longer needed.
!define ADDON_FOLDER "C:\KorvaneFerrolin"
; The head office's program and the branch files it opens (the export's BranchData.dat and its
; like): "Open with" lists it for *.dat files without taking the extension from anyone.
!define OFFICE "Korvane Ferrolin Head Office"
!define OFFICE_EXE "korvane-office.exe"
!define BRANCH_PROGID "KorvaneFerrolin.BranchFile"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ABORTWARNING
!define MUI_ICON "${STAGE}\korvane.ico"
!define MUI_UNICON "${STAGE}\korvane.ico"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Install"
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Windows' program list.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\korvane.ico"'
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; The wizard keeps korvane.ini in its working folder. The Start-menu shortcut starts it in the
  ; installing user's own folder, and its --menu-start switch makes and enters that folder for
  ; whoever starts it, so the settings never go to Program Files.
  !if /FileExists "${STAGE}\korvane.exe"
    SetShellVarContext current
    CreateDirectory "${USER_FOLDER}"
    SetOutPath "${USER_FOLDER}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\korvane.exe" "--menu-start" \
      "$INSTDIR\korvane.ico"
    SetOutPath "$INSTDIR"
  !endif

  ; The head office's program: its own Start-menu shortcut (it keeps its settings in the user's
  ; folder itself), and "Open with" for branch files.
  !if /FileExists "${STAGE}\${OFFICE_EXE}"
    SetShellVarContext current
    CreateShortcut "$SMPROGRAMS\${OFFICE}.lnk" "$INSTDIR\${OFFICE_EXE}" "" \
      "$INSTDIR\korvane-office.ico"
    WriteRegStr HKLM "Software\Classes\${BRANCH_PROGID}" "" "Korvane Ferrolin branch file"
    WriteRegStr HKLM "Software\Classes\${BRANCH_PROGID}\DefaultIcon" "" \
      '"$INSTDIR\korvane-office.ico"'
    WriteRegStr HKLM "Software\Classes\${BRANCH_PROGID}\shell\open\command" "" \
      '"$INSTDIR\${OFFICE_EXE}" "%1"'
    WriteRegStr HKLM "Software\Classes\.dat\OpenWithProgids" "${BRANCH_PROGID}" ""
    WriteRegStr HKLM "Software\Classes\Applications\${OFFICE_EXE}" "FriendlyAppName" \
      "${OFFICE}"
    WriteRegStr HKLM "Software\Classes\Applications\${OFFICE_EXE}\SupportedTypes" ".dat" ""
    WriteRegStr HKLM "Software\Classes\Applications\${OFFICE_EXE}\shell\open\command" "" \
      '"$INSTDIR\${OFFICE_EXE}" "%1"'
    ; SHCNE_ASSOCCHANGED: Explorer reads the associations again.
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  !endif
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${OFFICE}.lnk"
  ; Only what the installer wrote: the .dat key itself and other programs' entries stay.
  DeleteRegValue HKLM "Software\Classes\.dat\OpenWithProgids" "${BRANCH_PROGID}"
  DeleteRegKey /ifempty HKLM "Software\Classes\.dat\OpenWithProgids"
  DeleteRegKey /ifempty HKLM "Software\Classes\.dat"
  DeleteRegKey HKLM "Software\Classes\${BRANCH_PROGID}"
  DeleteRegKey HKLM "Software\Classes\Applications\${OFFICE_EXE}"
  ; Only when empty: korvane.ini and the exports in it are the user's own.
  RMDir "${USER_FOLDER}"
  !include "${REMOVE}"
  ; An earlier version's add-on, left by an update: only that file, and its folder when empty.
  Delete "${ADDON_FOLDER}\Korvane9.tdl"
  RMDir "${ADDON_FOLDER}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
