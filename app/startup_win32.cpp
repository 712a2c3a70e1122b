// The start-up sequence and shutdown.
#include <windows.h>

#include "app/command_switches.h"
#include "app/startup.h"
#include "app/startup_choices.h"
#include "archive/extraction_run.h"
#include "image/header_texts.h"
#include "image/message_catalog.h"
#include "image/setup.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/process_state.h"
#include "runtime/run_log.h"
#include "runtime/run_ui.h"
#include "runtime/sfx_config.h"
#include "runtime/shell_functions.h"
#include "runtime/startup_state.h"
#include "ui/install_run.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"
#include "ui/password_dialog.h"
#include "ui/target_folder.h"

namespace {

constexpr unsigned DialogCopySize = 1024;

void CreateAltFont() {
  startup.AltFontFlag = UsesAltFont(GetACP());
  if (!startup.AltFontFlag)
    return;
  LOGFONTA font;
  ZeroMemory(&font, sizeof font);
  font.lfHeight = 14;
  font.lfCharSet = SHIFTJIS_CHARSET;  // for all five code pages alike
  font.lfClipPrecision = CLIP_LH_ANGLES | CLIP_STROKE_PRECIS;
  font.lfQuality = PROOF_QUALITY;
  font.lfPitchAndFamily = VARIABLE_PITCH;
  lstrcpyA(font.lfFaceName, "Helv");
  startup.AltFont = CreateFontIndirectA(&font);
}

// A default folder of "." in the header names the folder of the program file.
void EnterProgramFolder() {
  char path[512];
  if (GetModuleFileNameA(nullptr, path, sizeof path) == 0)
    return;
  char* lastSeparator = nullptr;
  for (char* p = path; *p != 0; ++p)
    if (*p == '\\')
      lastSeparator = p;
  if (lastSeparator)
    *lastSeparator = 0;
  SetCurrentDirectoryA(path);
}

// The shell library comes from the system folder only: a self-extractor usually runs from a
// downloads folder, where anybody may have left a DLL of the same name.
void BindShellFunctions() {
  static const char name[] = "\\Shell32.dll";
  char path[MAX_PATH + sizeof name];
  UINT length = GetSystemDirectoryA(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH)
    return;
  lstrcpyA(path + length, name);
  startup.ShellLibrary = LoadLibraryA(path);
  if (!startup.ShellLibrary)
    return;
  shellFunctions.BrowseForFolder = reinterpret_cast<decltype(shellFunctions.BrowseForFolder)>(
      reinterpret_cast<void*>(GetProcAddress(startup.ShellLibrary, "SHBrowseForFolder")));
  shellFunctions.GetMalloc = reinterpret_cast<decltype(shellFunctions.GetMalloc)>(
      reinterpret_cast<void*>(GetProcAddress(startup.ShellLibrary, "SHGetMalloc")));
  shellFunctions.GetPathFromIDList = reinterpret_cast<decltype(shellFunctions.GetPathFromIDList)>(
      reinterpret_cast<void*>(GetProcAddress(startup.ShellLibrary, "SHGetPathFromIDList")));
}

// Zero-filled fixed global blocks; the program cannot start without them.
char* TextBlock(SIZE_T size) {
  auto* block = static_cast<char*>(GlobalAlloc(GPTR, size));
  if (!block)
    Failure::HeaderCorrupt();
  return block;
}

void ReleaseTextBlock(char*& block) {
  if (block) {
    GlobalFree(block);
    block = nullptr;
  }
}

void FindProgramPath() {
  GetModuleFileNameA(nullptr, process.ProgramPath, PathBufferSize);
  process.ProgramPath[PathBufferSize - 1] = 0;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(process.ProgramPath, &found);
  if (search == INVALID_HANDLE_VALUE)
    return;
  ApplyLongName(process.ProgramPath, found.cFileName);
  FindClose(search);
}

// A box of the start-up sequence: none in a silent run. The program ends with code.
uint32_t Stop(const char* text, unsigned style, uint32_t code) {
  Failure::ExitCode = code;
  if (code != Win32Error::Success)
    RunLog::Line(RunLog::Failed, text);
  RunUi::Show(text, style);
  return code;
}

// Copies -log:FILE's name out of the tail and opens it; the system's error code when it
// cannot be opened, 0 otherwise.
uint32_t OpenLog(const CommandSwitches& switches, char* name) {
  if (switches.log == nullptr)
    return 0;
  if (switches.logLength == 0 || switches.logLength >= PathBufferSize)
    return Win32Error::InvalidName;
  CopyMemory(name, switches.log, switches.logLength);
  name[switches.logLength] = 0;
  return RunLog::Open(name);
}

// -password:TEXT is held like a typed password; its letters in the command line are blanked
// at once (a command line stays readable by other programs of the same user all the same).
void TakePassword(const CommandSwitches& switches) {
  if (switches.password == nullptr || switches.passwordLength == 0)
    return;
  startup.PasswordGiven = HoldPassword(switches.password, int(switches.passwordLength));
  FillMemory(switches.password, switches.passwordLength, ' ');
}

// False when the user answered No or Cancel.
bool AskStartupMessage() {
  char*& message = headerTexts.StartupMessage;
  if (!message || process.Silent)
    return true;
  uint32_t flags = SfxConfig::OptionFlags();
  int answer = MessageBoxA(nullptr, message, StartupMessageCaption(flags, headerTexts.CaptionText),
                           StartupMessageStyle(flags));
  if (answer == IDNO || answer == IDCANCEL) {
    Failure::ExitCode = Win32Error::Cancelled;
    return false;
  }
  Host::Release(message);
  message = nullptr;
  return true;
}

void RunMainDialog() {
  HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DialogCopySize);
  if (!handle)
    return;
  if (void* copy = GlobalLock(handle)) {
    CopyMemory(copy, MessageCatalog::Text(MainDialogTemplateEntry), DialogCopySize);
    DialogBoxIndirectParamA(startup.Instance, static_cast<LPCDLGTEMPLATEA>(copy), nullptr,
                            MainDialog::Procedure, 0);
    GlobalUnlock(handle);
  }
  GlobalFree(handle);
}

// From the image's checks to the end of the dialog or the silent run: the exit code.
uint32_t RunToEnd(const CommandSwitches& switches, char* commandTail, DWORD version, uint32_t logError, const char* logName) {
  if (!Setup::EntryPointCheck())
    return Stop(MessageCatalog::Text(MsgDamaged), RunUi::Ok | RunUi::IconError, Win32Error::InvalidData);
  // -info and -? are asked for: they show their box in a silent run too.
  process.Silent = process.Silent && !switches.help && !HasInfoSwitch(commandTail);
  if (HasInfoSwitch(commandTail))
    return Stop(headerTexts.InfoText, RunUi::Ok, Win32Error::Success);
  if (switches.help)
    return Stop(MessageCatalog::Text(MsgSwitches), RunUi::Ok, Win32Error::Success);
  WindowsSupport support = ClassifyVersion(version);
  if (support == WindowsSupport::Refused)
    return Stop(MessageCatalog::Text(MsgNeedsWin32), RunUi::Ok, Win32Error::OldWindows);
  process.BrowseAvailable = support == WindowsSupport::Browse;
  if (SfxConfig::CompleteMark() == 0)
    return Stop(MessageCatalog::Text(MsgIncomplete), RunUi::Ok | RunUi::IconError, Win32Error::InvalidData);
  if (logError != 0) {
    Host::Format(process.MessageScratch, MessageScratchSize, MessageCatalog::Text(MsgCannotCreate), logName);
    return Stop(process.MessageScratch, RunUi::Ok | RunUi::IconError, logError);
  }
  // The command line's policy, when it has one, replaces the image's.
  process.OverwriteWithoutPrompt = SfxConfig::Has(SFX_OVERWRITE);
  process.SkipExisting = SfxConfig::Has(SFX_SKIP_EXISTING);
  if (switches.policy != CommandSwitches::Ask) {
    process.OverwriteWithoutPrompt = switches.policy == CommandSwitches::OverwriteAll;
    process.SkipExisting = !process.OverwriteWithoutPrompt;
  }
  extractionRun.EncryptedFlag = SfxConfig::Has(SFX_PASSWORD);
  TakePassword(switches);

  Meter::RegisterClass(startup.Instance);
  if (!AskStartupMessage())
    return Failure::ExitCode;
  if (SfxConfig::Has(SFX_AUTO))
    process.AutoMode = true;
  startup.FolderRefused = !ParseOptions(switches.rest, MessageCatalog::Text(MsgAuto), MessageCatalog::Text(MsgNoAuto));
  // %TEMP%, %LOCALAPPDATA%, ... in the header's folder or the command line's.
  if (!startup.FolderRefused && !ExpandFolder(process.TargetFolder)) {
    process.TargetFolder[0] = 0;
    startup.FolderRefused = true;
  }

  if (process.Silent)
    InstallRun::RunSilently();
  else
    RunMainDialog();
  return Failure::ExitCode;
}

void ShutDown() {
  Setup::TearDown();
  ForgetPassword();
  ReleaseTextBlock(headerTexts.CaptionText);
  ReleaseTextBlock(headerTexts.AfterUnzipCommand);
  ReleaseTextBlock(headerTexts.AfterUnzipParameters);
  ReleaseTextBlock(headerTexts.InfoText);
  ReleaseTextBlock(process.MessageScratch);
  MessageCatalog::Release();
  if (startup.ShellLibrary) {
    FreeLibrary(startup.ShellLibrary);
    startup.ShellLibrary = nullptr;
  }
}

}  // namespace

int StartUp(HINSTANCE instance, HINSTANCE, char* commandTail, int) {
  CreateAltFont();
  startup.WaitCursor = LoadCursorA(nullptr, IDC_WAIT);
  startup.ArrowCursor = LoadCursorA(nullptr, IDC_ARROW);
  EnterProgramFolder();
  // Known before anything can fail, so that a silent run shows not even a damaged image's box.
  CommandSwitches switches = ReadSwitches(commandTail);
  process.Silent = switches.silent || (SfxConfig::Has(SFX_SILENT) && !switches.noAuto);
  char logName[PathBufferSize];
  uint32_t logError = OpenLog(switches, logName);
  startup.Instance = instance;
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  DWORD version = GetVersion();
  BindShellFunctions();

  headerTexts.CaptionText = TextBlock(HeaderSize::CaptionText);
  headerTexts.AfterUnzipCommand = TextBlock(SfxLayout::CommandTextSize);
  headerTexts.AfterUnzipParameters = TextBlock(SfxLayout::CommandTextSize);
  headerTexts.InfoText = TextBlock(HeaderSize::InfoText);
  process.MessageScratch = TextBlock(MessageScratchSize);
  FindProgramPath();

  // The start-up abort point: with no run's point current, a fatal failure ends the process
  // right where it happens, with its exit code and nothing released.
  Failure::Current = nullptr;
  Setup::Run();

  uint32_t code = RunToEnd(switches, commandTail, version, logError, logName);
  ShutDown();
  RunLog::Finish(code, process.ExitFromCommand);
  return int(code);
}
