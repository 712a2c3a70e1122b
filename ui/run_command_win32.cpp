// Starting the command after unzipping through the shell, and the archiver through WinExec.
#include "ui/run_command.h"

#include <shellapi.h>

#include "image/message_catalog.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/process_state.h"
#include "runtime/run_log.h"
#include "runtime/run_ui.h"
#include "runtime/sfx_config.h"
#include "ui/command_texts.h"
#include "ui/main_window.h"

namespace {

constexpr int FormatBufferSize = 1024;  // the Win32 formatter never writes more than 1024 bytes
constexpr INT_PTR ShellStarted = 32;    // FindExecutableA and ShellExecuteA succeed above this
constexpr UINT WinExecStarted = 31;     // WinExec succeeds above this
const char ArchiverKey[] = "torvex\\shell\\open\\command";

// The box of a command that did not start, and its line in the log.
void Tell(const char* text, unsigned style) {
  RunLog::Line(RunLog::Failed, text);
  RunUi::Show(text, style);
}

// Until the process ends, every message that arrives is dispatched, so that the program keeps
// answering broadcasts and its dialog stays painted.
DWORD WaitForExit(HANDLE process) {
  while (MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return code;
}

}  // namespace

uint32_t RunCommand(const char* command, const char* parameters, CommandMode mode, bool* waited) {
  char text[FormatBufferSize];
  char directory[CommandLineSize];
  char executable[MAX_PATH];
  *waited = false;
  const char* file = SplitCommand(command, directory);
  INT_PTR code = INT_PTR(FindExecutableA(file, directory, executable));
  if (code == SE_ERR_NOASSOC) {
    Host::Format(text, sizeof text, MessageCatalog::Text(MsgNoAssociation), command);
    Tell(text, RunUi::Ok | RunUi::IconError);
    return Win32Error::NoAssociation;
  }
  // FindExecutableA's codes up to 32 are Win32 error codes, but for 0, out of memory.
  uint32_t error = code != 0 ? uint32_t(code) : Win32Error::NotEnoughMemory;
  if (code > ShellStarted) {
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | (process.Silent ? SEE_MASK_FLAG_NO_UI : 0);
    info.hwnd = MainDialog::Window;
    info.lpVerb = SfxConfig::Has(SFX_INSTALL_VERB) ? "Install" : nullptr;
    info.lpFile = command;
    info.lpParameters = parameters[0] != '\0' ? parameters : nullptr;
    info.nShow = SW_SHOWNORMAL;
    char path[CommandLineSize];
    if (mode == CommandMode::ShellWait) {
      // A program the run has just unzipped, not one of the same name found elsewhere.
      FullCommandPath(path, process.TargetFolder, command);
      info.fMask |= SEE_MASK_NOCLOSEPROCESS;
      info.lpFile = path;
      info.lpDirectory = process.TargetFolder;
    }
    if (ShellExecuteExA(&info)) {
      if (info.hProcess == nullptr)
        return 0;  // handed to a program already running: nothing to wait for
      *waited = true;
      return WaitForExit(info.hProcess);
    }
    error = Failure::CallError(Win32Error::AccessDenied);
    code = INT_PTR(info.hInstApp);
  }
  Host::Format(text, sizeof text, MessageCatalog::Text(MsgCommandError), int(code), command);
  Tell(text, RunUi::Ok);
  return error;
}

// Holding Shift while pressing the button always gives the not-found message. A registered
// program that does not start (WinExec's results up to 31 are errors) gives it too, so that the
// dialog never ends as if the archiver had come up.
int RunArchiver() {
  if (GetKeyState(VK_SHIFT) >= 0) {
    char value[ArchiverValueSize + 1] = {};
    LONG size = ArchiverValueSize;
    char line[ArchiverLineSize];
    if (RegQueryValueA(HKEY_CLASSES_ROOT, ArchiverKey, value, &size) == ERROR_SUCCESS &&
        ArchiverCommandLine(line, value, process.ProgramPath,
                            SfxConfig::Has(SFX_SPANNED) && !SfxConfig::Has(SFX_EXE_SEGMENTS)) &&
        WinExec(line, SW_SHOWNORMAL) > WinExecStarted)
      return 1;
  }
  RunUi::Show(MessageCatalog::Text(MsgArchiverMissing), RunUi::Ok);
  return 0;
}
