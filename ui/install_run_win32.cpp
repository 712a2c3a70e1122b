// The steps around a run that the main dialog and a silent run share.
#include "ui/install_run.h"

#include "archive/extraction_run.h"
#include "archive/record_walker.h"
#include "archive/target_path.h"
#include "image/header_texts.h"
#include "image/message_catalog.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/process_state.h"
#include "runtime/run_log.h"
#include "runtime/run_ui.h"
#include "runtime/sfx_config.h"
#include "runtime/startup_state.h"
#include "ui/run_command.h"
#include "ui/target_folder.h"

namespace {

const char UnsupportedCharsText[] =
    "The selected folder contains unsupported\ncharacters, please choose a different folder.";
constexpr int RemoveTries = 20;      // passes over the folder while files are still in use
constexpr DWORD RemovePause = 100;   // ms between them

bool madeTempFolder;
bool commandOpened;

// A failure before or after the run: its box, its log line, its exit code.
bool Refuse(const char* text, unsigned style, uint32_t code) {
  Failure::ExitCode = code;
  RunLog::Line(RunLog::Failed, text);
  RunUi::Show(text, style);
  return false;
}

// Deletes the folder at path (MAX_PATH + 1 bytes, changed on the way and restored) with
// everything in it. On the last pass every file that stays is logged. True when it is gone.
bool RemoveTree(char* path, bool lastPass) {
  const int length = lstrlenA(path);
  if (length + 3 >= MAX_PATH)
    return false;
  lstrcpyA(path + length, "\\*");
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const char* name = found.cFileName;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
        continue;
      if (length + 1 + lstrlenA(name) >= MAX_PATH)
        continue;
      lstrcpyA(path + length + 1, name);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path, lastPass);
      } else {
        SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
        if (!DeleteFileA(path) && lastPass)
          RunLog::Line(RunLog::Left, path);
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  path[length] = 0;
  return RemoveDirectoryA(path) != 0;
}

}  // namespace

void InstallRun::CompleteFolder() {
  if (process.TargetFolder[0] == '\0' && !startup.FolderRefused)
    DefaultTargetFolder(process.TargetFolder);
  else if (lstrcmpiA(process.TargetFolder, ".") == 0)
    GetCurrentDirectoryA(TargetFolderSize, process.TargetFolder);
}

bool InstallRun::CheckFolder() {
  if (process.TargetFolder[0] == '\0')
    return Refuse(MessageCatalog::Text(MsgNoFolder), RunUi::Ok | RunUi::IconError, Win32Error::PathNotFound);
  if (HasUnsupportedChars(process.TargetFolder) || HasUnknownVariable(process.TargetFolder))
    return Refuse(UnsupportedCharsText, RunUi::Ok | RunUi::IconError, Win32Error::InvalidName);
  return true;
}

bool InstallRun::MakeTempFolder() {
  if (!SfxConfig::Has(SFX_TEMP_FOLDER))
    return true;
  uint32_t code = MakeRunFolder(process.TargetFolder);
  if (code != 0) {
    char text[MessageScratchSize];
    Host::Format(text, sizeof text, MessageCatalog::Text(MsgCannotCreateFolder), "%TEMP%");
    return Refuse(text, RunUi::Ok | RunUi::IconError, code);
  }
  madeTempFolder = true;
  return true;
}

bool InstallRun::OpenCommand() {
  if (process.TargetFolder[0] == '\0' || TargetPath::ChangeFolder(process.TargetFolder) != 0)
    return Refuse(MessageCatalog::Text(MsgChangeFolderError), RunUi::Ok, Failure::CallError(Win32Error::PathNotFound));
  commandOpened = headerTexts.AfterUnzipCommand[0] != '\0';
  if (commandOpened)
    Failure::ExitCode = RunCommand(headerTexts.AfterUnzipCommand, headerTexts.AfterUnzipParameters,
                                   SfxConfig::Has(SFX_WAIT) ? CommandMode::ShellWait : CommandMode::Shell,
                                   &process.ExitFromCommand);
  return true;
}

void InstallRun::RemoveTempFolder(bool completed) {
  if (!madeTempFolder || SfxConfig::Has(SFX_KEEP))
    return;
  if (completed && !(commandOpened && SfxConfig::Has(SFX_WAIT)))
    return;
  madeTempFolder = false;
  // The current folder cannot be removed: step out into the temporary folder above it.
  char path[TargetFolderSize];
  lstrcpyA(path, process.TargetFolder);
  *TargetPath::FileNamePart(path) = 0;
  SetCurrentDirectoryA(path);
  for (int pass = 1; pass <= RemoveTries; ++pass) {
    lstrcpyA(path, process.TargetFolder);
    if (RemoveTree(path, pass == RemoveTries))
      return;
    Sleep(RemovePause);
  }
}

void InstallRun::RunSilently() {
  if (SfxConfig::Has(SFX_TEMP_FOLDER)) {
    if (!MakeTempFolder())
      return;
  } else {
    CompleteFolder();
    if (!CheckFolder())
      return;
  }
  bool completed = RecordWalker::Run() == 0;
  if (completed) {
    Failure::ExitCode = Win32Error::Success;
    OpenCommand();
  }
  RemoveTempFolder(completed);
}
