; The Windows installer of Corvane, made by scripts/package-windows with Debian's makensis:
;   makensis -DVERSION=x.y.z -DSTAGE=dir -DOUTFILE=setup.exe [-DWINDOW] [-DICON=corvane.ico] corvane.nsi
; STAGE holds corvane-cli.exe, README.txt and, when the build made it, corvane.exe (then -DWINDOW). ICON is
; the program's icon, which the installer and the uninstaller carry too.
; Installs for the current user (default, no administrator rights) or for all users (/AllUsers); silently with
; /S. Corvane is installed once: an installation for the other of the two refuses (exit code 2) and says
; where the first one is. The uninstaller removes what was installed and nothing else: settings and exports
; stay where they are.
Unicode true
; Debian's Wine runs 64-bit programs only, and the programs are 64-bit anyway.
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef VERSION | STAGE | OUTFILE
  !error "VERSION, STAGE and OUTFILE must be defined"
!endif
!define PUBLISHER "Corvane developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane"
!define USER_ENVIRONMENT "Environment"
!define SYSTEM_ENVIRONMENT "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Name "Corvane"
OutFile "${OUTFILE}"
BrandingText "Corvane ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "Corvane"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "Corvane ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_INSTALLMODE_INSTDIR Corvane
!define MULTIUSER_USE_PROGRAMFILES64
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include WinMessages.nsh
!include WordFunc.nsh

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!ifdef WINDOW
  !define MUI_FINISHPAGE_RUN "$INSTDIR\corvane.exe"
!endif
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The registry key of the PATH this install mode changes (HKCU or HKLM through SHCTX).
Var EnvironmentKey

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Function SetEnvironmentKey
  ${If} $MultiUser.InstallMode == "AllUsers"
    StrCpy $EnvironmentKey "${SYSTEM_ENVIRONMENT}"
  ${Else}
    StrCpy $EnvironmentKey "${USER_ENVIRONMENT}"
  ${EndIf}
FunctionEnd

Function un.SetEnvironmentKey
  ${If} $MultiUser.InstallMode == "AllUsers"
    StrCpy $EnvironmentKey "${SYSTEM_ENVIRONMENT}"
  ${Else}
    StrCpy $EnvironmentKey "${USER_ENVIRONMENT}"
  ${EndIf}
FunctionEnd

; Sets $0 to 1 when the Path value exists under SHCTX\$EnvironmentKey, else 0.
Function PathValueExists
  Push $1
  Push $2
  StrCpy $0 0
  StrCpy $2 0
  ${Do}
    ClearErrors
    EnumRegValue $1 SHCTX "$EnvironmentKey" $2
    ${If} ${Errors}
    ${OrIf} $1 == ""
      ${Break}
    ${EndIf}
    ${If} $1 == "Path"
      StrCpy $0 1
      ${Break}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  Pop $2
  Pop $1
FunctionEnd

; Adds $INSTDIR to the PATH of the install mode, so that corvane-cli.exe runs from any command prompt. A Path
; that this installer cannot read whole (longer than its strings) is left untouched rather than cut short:
; the README says how to add the directory by hand then.
Function AddToPath
  Call SetEnvironmentKey
  ClearErrors
  ReadRegStr $1 SHCTX "$EnvironmentKey" "Path"
  ${If} ${Errors}
    Call PathValueExists
    ${If} $0 == 1
      DetailPrint "PATH left as it is (too long to change safely): add $INSTDIR to it by hand"
      Return
    ${EndIf}
    StrCpy $1 ""
  ${EndIf}
  ; Already there (an installation over an earlier one): the entry is not added twice.
  ${WordReplace} ";$1;" ";$INSTDIR;" ";" "+" $2
  ${If} $2 != ";$1;"
    DetailPrint "$INSTDIR is on the PATH already"
    Return
  ${EndIf}
  StrLen $2 "$1;$INSTDIR"
  ${If} $2 >= ${NSIS_MAX_STRLEN}
    DetailPrint "PATH left as it is (too long to change safely): add $INSTDIR to it by hand"
    Return
  ${EndIf}
  ${If} $1 == ""
    WriteRegExpandStr SHCTX "$EnvironmentKey" "Path" "$INSTDIR"
  ${Else}
    WriteRegExpandStr SHCTX "$EnvironmentKey" "Path" "$1;$INSTDIR"
  ${EndIf}
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "AddedToPath" 1
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=1000
FunctionEnd

; Takes out of the PATH the one entry the installer added, leaving every other entry as it was.
Function un.RemoveFromPath
  Call un.SetEnvironmentKey
  ClearErrors
  ReadRegDWORD $0 SHCTX "${UNINSTALL_KEY}" "AddedToPath"
  ${If} ${Errors}
  ${OrIf} $0 != 1
    Return
  ${EndIf}
  ClearErrors
  ReadRegStr $1 SHCTX "$EnvironmentKey" "Path"
  ${If} ${Errors}
    Return
  ${EndIf}
  ${WordReplace} ";$1;" ";$INSTDIR;" ";" "+" $2
  ; Without the two semicolons added around it above.
  StrCpy $2 $2 "" 1
  StrCpy $2 $2 -1
  ${If} $2 == $1
    Return
  ${EndIf}
  ${If} $2 == ""
    DeleteRegValue SHCTX "$EnvironmentKey" "Path"
  ${Else}
    WriteRegExpandStr SHCTX "$EnvironmentKey" "Path" "$2"
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=1000
FunctionEnd

; Refuses an installation for one of the current user and all users while Corvane is installed for the other:
; two would show two entries in Apps & features and put two folders on the PATH. An installation over one of
; the same kind (an update) goes on.
Function RefuseTheOtherInstallation
  ${If} $MultiUser.InstallMode == "AllUsers"
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    StrCpy $1 "for the current user"
    StrCpy $2 "/CurrentUser"
  ${Else}
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    StrCpy $1 "for all users"
    StrCpy $2 "/AllUsers"
  ${EndIf}
  ${If} $0 != ""
    StrCpy $3 "Corvane is installed $1 already, in $0.$\r$\n$\r$\n"
    StrCpy $3 "$3To update it, run this installer again with $2. "
    StrCpy $3 "$3To install it the other way, uninstall it first (Apps & features)."
    MessageBox MB_OK|MB_ICONSTOP "$3" /SD IDOK
    DetailPrint "Corvane is installed $1 already, in $0: nothing was installed"
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

Section "Corvane"
  Call RefuseTheOtherInstallation
  SetOutPath "$INSTDIR"
  File "${STAGE}\corvane-cli.exe"
  File "${STAGE}\README.txt"
!ifdef WINDOW
  File "${STAGE}\corvane.exe"
!endif
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\Corvane"
!ifdef WINDOW
  CreateShortcut "$SMPROGRAMS\Corvane\Corvane.lnk" "$INSTDIR\corvane.exe" "" "$INSTDIR\corvane.exe" 0
!endif
  ; A command prompt with corvane-cli.exe on its PATH, whatever became of the PATH below.
  CreateShortcut "$SMPROGRAMS\Corvane\Corvane command prompt.lnk" "$SYSDIR\cmd.exe" \
    '/K "set "PATH=$INSTDIR;%PATH%" && cd /d "%USERPROFILE%" && corvane-cli --version"'
  CreateShortcut "$SMPROGRAMS\Corvane\Uninstall Corvane.lnk" "$INSTDIR\uninstall.exe" \
    "/$MultiUser.InstallMode"

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Corvane"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
!ifdef WINDOW
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\corvane.exe,0"
!endif
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" \
    '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  SectionGetSize 0 $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0

  Call AddToPath
SectionEnd

Section "Uninstall"
  Call un.RemoveFromPath
  Delete "$SMPROGRAMS\Corvane\Corvane.lnk"
  Delete "$SMPROGRAMS\Corvane\Corvane command prompt.lnk"
  Delete "$SMPROGRAMS\Corvane\Uninstall Corvane.lnk"
  RMDir "$SMPROGRAMS\Corvane"
  Delete "$INSTDIR\corvane.exe"
  Delete "$INSTDIR\corvane-cli.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Not /r: a corvane.ini the window keeps beside itself, or anything else the user put here, stays.
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
