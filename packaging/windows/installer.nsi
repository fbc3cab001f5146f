; The Windows installer: the program folder of the zip (scripts/package stages it) installed
; per user into %LOCALAPPDATA%\Programs\wavrel Converter, without administrator rights, so that
; the program's own update can write there. German, silent with /S.
;
; makensis -DVERSION=2.0.0 -DSTAGE=<staged program folder> -DICON=<icon.ico> -DOUTFILE=<setup.exe>

; A 64-bit installer for the 64-bit program; it runs where the program runs.
Target amd64-unicode
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "TextFunc.nsh"
!include "WordFunc.nsh"

!define NAME "wavrel Converter"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\wavrel-Converter"
!define MANIFEST "wavrel-release-files.txt"
!define UNINSTALLER "Deinstallieren.exe"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1031 "ProductName" "${NAME}"
VIAddVersionKey /LANG=1031 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1031 "FileDescription" "${NAME} ${VERSION} Setup"
VIAddVersionKey /LANG=1031 "LegalCopyright" "wavrel"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\wavrel-Converter.exe"
!define MUI_FINISHPAGE_RUN_TEXT "${NAME} jetzt starten"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "German"

Section "${NAME}" SectionProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\wavrel-Converter.exe" "" \
    "$INSTDIR\wavrel-Converter.exe" 0

  ; "Apps & Features" lists the program with its version, size and uninstaller.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "wavrel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\wavrel-Converter.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Verknüpfung auf dem Desktop" SectionDesktop
  CreateShortcut "$DESKTOP\${NAME}.lnk" "$INSTDIR\wavrel-Converter.exe" "" \
    "$INSTDIR\wavrel-Converter.exe" 0
SectionEnd

LangString DESC_PROGRAM ${LANG_GERMAN} "Das Programm mit FFmpeg und einem Eintrag im Startmenü."
LangString DESC_DESKTOP ${LANG_GERMAN} "Eine Verknüpfung zum Programm auf dem Desktop."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionProgram} $(DESC_PROGRAM)
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionDesktop} $(DESC_DESKTOP)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Removes the folders of $0, from its own folder up to the program folder, as far as they are
; empty; a folder that still holds a file of the user's stays.
Function un.RemoveEmptyParents
  ${Do}
    ${GetParent} $0 $0
    ${If} $0 == "$INSTDIR"
    ${OrIf} $0 == ""
      ${Break}
    ${EndIf}
    RMDir $0
  ${Loop}
FunctionEnd

; Removes exactly the files the installed release names in its manifest (after an update that
; is the newer release's), the update's own leftovers and the uninstaller. config.json and
; every other file the user put into the folder stay, and with them the folder. The settings
; and the history in %APPDATA%\wavrel-Converter are the user's and stay too.
Section "Uninstall"
  ClearErrors
  FileOpen $1 "$INSTDIR\${MANIFEST}" r
  ${IfNot} ${Errors}
    ${Do}
      ; Only the end of the manifest may end the loop, not a folder that stayed.
      ClearErrors
      FileRead $1 $2
      ${If} ${Errors}
        ${Break}
      ${EndIf}
      ; The manifest's paths are relative, with "/" between folders, one per line.
      ${WordReplace} $2 "/" "\" "+" $2
      ${TrimNewLines} $2 $2
      ${If} $2 != ""
        Delete "$INSTDIR\$2"
        StrCpy $0 "$INSTDIR\$2"
        Call un.RemoveEmptyParents
      ${EndIf}
    ${Loop}
    FileClose $1
  ${EndIf}
  Delete "$INSTDIR\${MANIFEST}"
  Delete "$INSTDIR\wavrel-Converter.old"
  Delete "$INSTDIR\wavrel-cli.old"
  Delete "$INSTDIR\.wavrel-update.lock"
  RMDir /r "$INSTDIR\.wavrel-update"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${NAME}.lnk"
  Delete "$DESKTOP\${NAME}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
