// The main dialog: initialisation, the Unzip command around one extraction run with the command
// opened after it, Help, About, Run Torvex, Browse and the timer that reveals the meter for
// small archives.
//
// Re-entrancy: the run executes inside OnUnzip, and the poll during the run dispatches paint,
// timer and command messages back into this procedure. The Unzip button stays disabled for the
// whole run and the poll takes the key presses and clicks aimed at the dialog, so no second run
// can start. A failure outside a run (in the password prompt, say) does not come back here: it
// ends the process at the start-up abort point, with the failure's exit code.
#include "ui/main_dialog.h"

#include "archive/extraction_run.h"
#include "archive/record_walker.h"
#include "archive/target_path.h"
#include "image/header_texts.h"
#include "image/message_catalog.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/process_state.h"
#include "runtime/run_ui.h"
#include "runtime/sfx_config.h"
#include "runtime/shell_functions.h"
#include "runtime/startup_state.h"
#include "ui/centre_on_screen.h"
#include "ui/dialog_ids.h"
#include "ui/install_run.h"
#include "ui/main_window.h"
#include "ui/password_dialog.h"
#include "ui/run_command.h"
#include "ui/target_folder.h"


namespace {

constexpr int InfoNameLimit = 24;               // longer file names are not named in the info text
constexpr uint32_t SmallArchiveEnd = 0x80000;    // end records below 512 KiB get the reveal timer
constexpr UINT RevealDelay = 500;               // ms
constexpr int CommandInLabelLimit = 10;         // longer commands go to the line below the checkbox
constexpr int FormatBufferSize = 1024;          // the Win32 formatter never writes more than 1024 bytes

UINT_PTR revealTimer;  // what SetTimer returned for timer 69, or 0 when none is pending

const char* ProgramFileName() { return TargetPath::FileNamePart(process.ProgramPath); }

void SetStatusText(HWND dialog, const char* text) { SetDlgItemTextA(dialog, IdStatusLine, text); }

void Redraw(HWND window) {
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
}

void ShowItem(HWND dialog, int id, int how) {
  HWND item = GetDlgItem(dialog, id);
  if (item != nullptr)
    ShowWindow(item, how);
}

void SendAltFont(HWND window) {
  if (window != nullptr)
    SendMessageA(window, WM_SETFONT, WPARAM(startup.AltFont), 1);
}

// The meter takes the status line's place for the rest of the run.
void RevealMeter(HWND dialog, HWND meter) {
  ShowItem(dialog, IdStatusLine, SW_HIDE);
  process.MeterShown = true;
  ShowWindow(meter, SW_SHOW);
  InvalidateRect(meter, nullptr, FALSE);
}

void KillRevealTimer(HWND dialog) {
  if (revealTimer != 0)
    KillTimer(dialog, RevealTimerId);
  revealTimer = 0;
}

// Shown at once for a large or spanned archive; a small one gets the meter only when it is
// still in its first third after half a second (see OnTimer).
void PrepareMeter(HWND dialog) {
  process.MeterShown = false;
  HWND meter = GetDlgItem(dialog, IdMeter);
  if (meter == nullptr)
    return;
  SendMessageA(meter, MeterSetPos, 0, 0);
  SendMessageA(meter, MeterSetRange, 100, 0);
  revealTimer = 0;
  if (SfxConfig::EndRecordOffset() < SmallArchiveEnd && !SfxConfig::Has(SFX_SPANNED))
    revealTimer = SetTimer(dialog, RevealTimerId, RevealDelay, nullptr);
  if (revealTimer == 0)
    RevealMeter(dialog, meter);
}

void RestoreStatusLine(HWND dialog) {
  SendDlgItemMessageA(dialog, IdMeter, MeterSetPos, 100, 0);
  Redraw(dialog);
  HWND meter = GetDlgItem(dialog, IdMeter);
  if (meter != nullptr && process.MeterShown) {
    ShowWindow(meter, SW_HIDE);
    ShowItem(dialog, IdStatusLine, SW_SHOW);
  }
  Redraw(dialog);
  SetStatusText(dialog, "");
}

void MakeCloseTheDefault(HWND dialog) {
  SendMessageA(dialog, DM_SETDEFID, IdClose, 0);
  SendDlgItemMessageA(dialog, IdUnzip, BM_SETSTYLE, BS_PUSHBUTTON, 1);
  SendDlgItemMessageA(dialog, IdClose, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
}

// True when the folder field holds a folder the run can use; otherwise the user has been told.
// The run's private folder takes the field's place when the image unzips into one.
bool ReadTargetFolder(HWND dialog) {
  if (SfxConfig::Has(SFX_TEMP_FOLDER))
    return true;
  GetDlgItemTextA(dialog, IdFolderField, process.TargetFolder, TargetFolderSize);
  // A refused folder leaves the dialog open for another: the exit code stays what it was.
  const uint32_t code = Failure::ExitCode;
  const bool usable = InstallRun::CheckFolder();
  Failure::ExitCode = code;
  return usable;
}

void ReportCompletedRun(HWND dialog) {
  char text[FormatBufferSize];
  Host::Format(text, sizeof text, MessageCatalog::Text(MsgFilesUnzipped), int(extractionRun.FilesUnzipped));
  SetStatusText(dialog, text);
  if (!process.AutoMode)
    RunUi::Show(text, RunUi::Ok);
  // The command opens in the target folder, and the dialog ends whether it started or not
  // (RunCommand has said why not); only a folder that cannot be entered keeps it open.
  if (SendDlgItemMessageA(dialog, IdCommandCheck, BM_GETCHECK, 0, 0) != 0 && InstallRun::OpenCommand())
    EndDialog(dialog, 1);
  InstallRun::RemoveTempFolder(true);
  if (process.AutoMode)
    PostMessageA(dialog, WM_COMMAND, IdClose, 0);
}

void SetInfoAndTitle(HWND dialog) {
  char text[FormatBufferSize];
  const char* name = ProgramFileName();
  const char* infoName = lstrlenA(name) > InfoNameLimit ? MessageCatalog::Text(MsgThisFile) : name;
  Host::Format(text, sizeof text, MessageCatalog::Text(MsgInfoText), infoName);
  SetDlgItemTextA(dialog, IdInfoText, text);

  Host::Format(text, sizeof text, "%s - %s", Failure::Title, name);
  const char* title = text;
  if (SfxConfig::Has(SFX_SETUP_TITLE))
    title = headerTexts.CaptionText[0] != '\0' ? headerTexts.CaptionText : MessageCatalog::Text(MsgSetup);
  SetWindowTextA(dialog, title);
}

// A folder refused on the command line leaves the field empty rather than offering the
// default: automatic mode then stops at message 17 instead of unzipping somewhere else. An
// image that unzips into a private folder of its own asks for none.
void FillFolderField(HWND dialog) {
  if (SfxConfig::Has(SFX_TEMP_FOLDER)) {
    ShowItem(dialog, IdFolderLabel, SW_HIDE);
    ShowItem(dialog, IdFolderField, SW_HIDE);
    DestroyWindow(GetDlgItem(dialog, IdBrowse));
    return;
  }
  SendDlgItemMessageA(dialog, IdFolderField, EM_LIMITTEXT, TargetFolderSize - 1, 0);
  InstallRun::CompleteFolder();
  SetDlgItemTextA(dialog, IdFolderField, process.TargetFolder);
}

void SetUpCommandCheckbox(HWND dialog) {
  const char* command = headerTexts.AfterUnzipCommand;
  if (command == nullptr || command[0] == '\0') {
    ShowItem(dialog, IdCommandCheck, SW_HIDE);
    return;
  }
  // Message 25 and a command of up to 10 characters.
  char label[64];
  SendDlgItemMessageA(dialog, IdCommandCheck, BM_SETCHECK, 1, 0);
  lstrcpyA(label, MessageCatalog::Text(MsgWhenDone));
  if (lstrlenA(command) <= CommandInLabelLimit)
    lstrcatA(label, command);
  else
    SetDlgItemTextA(dialog, IdCommandLine, command);
  SetDlgItemTextA(dialog, IdCommandCheck, label);
}

LRESULT OnInitDialog(HWND dialog) {
  if (startup.AltFont != nullptr)
    SendAltFont(dialog);
  CentreOnScreen(dialog);
  if (!shellFunctions.Complete() || !process.BrowseAvailable)
    DestroyWindow(GetDlgItem(dialog, IdBrowse));
  SendDlgItemMessageA(dialog, IdOverwriteCheck, BM_SETCHECK, process.OverwriteWithoutPrompt ? 1 : 0, 0);
  ShowItem(dialog, IdMeter, SW_HIDE);
  extractionRun.RunInProgress = false;
  SetInfoAndTitle(dialog);
  FillFolderField(dialog);
  MainDialog::Window = dialog;
  SetUpCommandCheckbox(dialog);
  SetStatusText(dialog, "");
  if (process.AutoMode)
    PostMessageA(dialog, WM_COMMAND, IdUnzip, 0);
  SetForegroundWindow(dialog);
  SetActiveWindow(dialog);
  return 1;
}

// Only the info text and the status line take the alternative font; the result 0 lets the
// dialog manager handle the message as well.
LRESULT OnSetFont(HWND dialog) {
  if (startup.AltFont != nullptr) {
    SendAltFont(GetDlgItem(dialog, IdInfoText));
    SendAltFont(GetDlgItem(dialog, IdStatusLine));
  }
  return 0;
}

LRESULT OnUnzip(HWND dialog) {
  HWND unzip = GetDlgItem(dialog, IdUnzip);
  MakeCloseTheDefault(dialog);
  EnableWindow(unzip, FALSE);
  process.OverwriteWithoutPrompt = SendDlgItemMessageA(dialog, IdOverwriteCheck, BM_GETCHECK, 0, 0) == BST_CHECKED;
  if (ReadTargetFolder(dialog)) {
    SetStatusText(dialog, "");
    if (ShowPasswordDialog(dialog) == 0) {
      EnableWindow(unzip, TRUE);
      return 1;
    }
    if (!InstallRun::MakeTempFolder()) {
      EnableWindow(unzip, TRUE);
      return 0;
    }
    PrepareMeter(dialog);
    int result = RecordWalker::Run();
    KillRevealTimer(dialog);
    RestoreStatusLine(dialog);
    if (result != 0) {
      SetStatusText(dialog, MessageCatalog::Text(MsgUnzipAborted));
      InstallRun::RemoveTempFolder(false);
      EndDialog(dialog, 1);
    } else {
      Failure::ExitCode = Win32Error::Success;
      ReportCompletedRun(dialog);
    }
  }
  EnableWindow(unzip, TRUE);
  return 0;
}

LRESULT OnClose(HWND dialog) {
  EndDialog(dialog, 1);
  return 1;
}

LRESULT OnHelp() {
  char text[FormatBufferSize];
  Host::Format(text, sizeof text, MessageCatalog::Text(MsgHelp), ProgramFileName());
  RunUi::Show(text, RunUi::Ok);
  return 0;
}

LRESULT OnAbout() {
  RunUi::Show(MessageCatalog::Text(MsgAbout), RunUi::Ok);
  return 0;
}

// The archiver taking the file over is what the user asked for: the exit code says so.
LRESULT OnRunArchiver(HWND dialog) {
  if (RunArchiver() != 0) {
    Failure::ExitCode = Win32Error::Success;
    EndDialog(dialog, 1);
  }
  return 0;
}

LRESULT OnBrowse(HWND dialog) {
  IMalloc* allocator;
  if (shellFunctions.GetMalloc(&allocator) != NOERROR)
    return 0;
  char displayName[MAX_PATH];
  BROWSEINFOA info = {};
  info.hwndOwner = dialog;
  info.pszDisplayName = displayName;
  info.lpszTitle = MessageCatalog::Text(MsgUnzipToFolder);
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
  PIDLIST_ABSOLUTE list = shellFunctions.BrowseForFolder(&info);
  if (list != nullptr) {
    if (shellFunctions.GetPathFromIDList(list, process.TargetFolder))
      SetDlgItemTextA(dialog, IdFolderField, process.TargetFolder);
    allocator->Free(list);
  }
  allocator->Release();
  return 0;
}

// The tick counts only while no popup of the dialog (a question, a prompt, an error) is open;
// otherwise the timer keeps running and the next tick tries again.
LRESULT OnTimer(HWND dialog, WPARAM id) {
  if (id != RevealTimerId || GetLastActivePopup(dialog) != dialog)
    return 0;
  KillRevealTimer(dialog);
  HWND meter = GetDlgItem(dialog, IdMeter);
  // Still in the first third, to the percent: the meter's own percentage, which needs no 64-bit
  // multiplication or division here.
  if (meter != nullptr && extractionRun.RunInProgress && extractionRun.ProgressPercent() <= 33)
    RevealMeter(dialog, meter);
  return 0;
}

// Moved to a monitor of another DPI (a per-monitor aware program on Windows 10): the dialog
// manager resizes the dialog, its controls and their fonts when this returns 0; the meter
// makes its font from its window's DPI at every paint, so it only needs painting anew.
LRESULT OnDpiChanged(HWND dialog) {
  HWND meter = GetDlgItem(dialog, IdMeter);
  if (meter != nullptr)
    InvalidateRect(meter, nullptr, FALSE);
  return 0;
}

// The whole wParam, notification code included, names the command.
LRESULT OnCommand(HWND dialog, WPARAM command) {
  switch (command) {
    case IdUnzip: return OnUnzip(dialog);
    case IdClose: return OnClose(dialog);
    case IdHelp: return OnHelp();
    case IdAbout: return OnAbout();
    case IdRunArchiver: return OnRunArchiver(dialog);
    case IdBrowse: return OnBrowse(dialog);
  }
  return 0;
}

}  // namespace

INT_PTR CALLBACK MainDialog::Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: return OnInitDialog(dialog);
    case WM_SETFONT: return OnSetFont(dialog);
    case WM_COMMAND: return OnCommand(dialog, wParam);
    case WM_TIMER: return OnTimer(dialog, wParam);
    case WM_DPICHANGED: return OnDpiChanged(dialog);
  }
  return 0;
}
