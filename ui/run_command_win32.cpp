// Starting the command after unzipping through the shell, and the archiver through WinExec.
#include "ui/run_command.h"

#include <shellapi.h>

#include "image/message_catalog.h"
#include "runtime/host.h"
#include "runtime/process_state.h"
#include "runtime/run_ui.h"
#include "runtime/sfx_config.h"
#include "ui/command_texts.h"
#include "ui/main_window.h"

namespace {

constexpr int FormatBufferSize = 1024;  // the Win32 formatter never writes more than 1024 bytes
constexpr INT_PTR ShellStarted = 32;    // FindExecutableA and ShellExecuteA succeed above this
constexpr UINT WinExecStarted = 31;     // WinExec succeeds above this
const char ArchiverKey[] = "torvex\\shell\\open\\command";

int RunThroughShell(const char* command, const char* parameters, INT_PTR* shellResult) {
  char text[FormatBufferSize];
  char directory[CommandLineSize];
  char executable[MAX_PATH];
  const char* file = SplitCommand(command, directory);
  INT_PTR code = INT_PTR(FindExecutableA(file, directory, executable));
  if (code == SE_ERR_NOASSOC) {
    Host::Format(text, sizeof text, MessageCatalog::Text(MsgNoAssociation), command);
    RunUi::Show(text, RunUi::Ok | RunUi::IconError);
    return 0;
  }
  if (code > ShellStarted) {
    // No folder: the current one, which the main dialog has made the target folder.
    code = INT_PTR(ShellExecuteA(MainDialog::Window, SfxConfig::Has(SFX_INSTALL_VERB) ? "Install" : nullptr,
                                 command, parameters[0] != '\0' ? parameters : nullptr, nullptr, SW_SHOWNORMAL));
    if (shellResult != nullptr)
      *shellResult = code;
    if (code > ShellStarted)
      return int(code);
  }
  Host::Format(text, sizeof text, MessageCatalog::Text(MsgCommandError), int(code), command);
  RunUi::Show(text, RunUi::Ok);
  return 0;
}

}  // namespace

int RunCommand(const char* command, const char* parameters, CommandMode mode, INT_PTR* shellResult) {
  if (mode == CommandMode::Shell)
    return RunThroughShell(command, parameters, shellResult);
  char line[CommandLineSize];
  ComposeCommandLine(line, command, parameters);
  return int(WinExec(line, SW_SHOWNORMAL));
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
        UINT(RunCommand(line, "", CommandMode::WinExec, nullptr)) > WinExecStarted)
      return 1;
  }
  RunUi::Show(MessageCatalog::Text(MsgArchiverMissing), RunUi::Ok);
  return 0;
}
