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
#include "runtime/sfx_config.h"
#include "runtime/shell_functions.h"
#include "runtime/startup_state.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"
#include "ui/password_dialog.h"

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

int Notice(const char* text, UINT style) { return MessageBoxA(nullptr, text, Failure::Title, style); }

// False when the user answered No or Cancel.
bool AskStartupMessage() {
  char*& message = headerTexts.StartupMessage;
  if (!message)
    return true;
  uint32_t flags = SfxConfig::OptionFlags();
  int answer = MessageBoxA(nullptr, message, StartupMessageCaption(flags, headerTexts.CaptionText),
                           StartupMessageStyle(flags));
  if (answer == IDNO || answer == IDCANCEL)
    return false;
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
  // right where it happens, with exit code 0 and nothing released.
  Failure::Current = nullptr;
  Setup::Run();

  if (!Setup::EntryPointCheck()) {
    Notice(MessageCatalog::Text(MsgDamaged), MB_OK | MB_ICONERROR);
    return 0;
  }
  if (HasInfoSwitch(commandTail)) {
    Notice(headerTexts.InfoText, MB_OK);
    return 0;
  }
  WindowsSupport support = ClassifyVersion(version);
  if (support == WindowsSupport::Refused) {
    Notice(MessageCatalog::Text(MsgNeedsWin32), MB_OK);
    return 0;
  }
  process.BrowseAvailable = support == WindowsSupport::Browse;
  if (SfxConfig::CompleteMark() == 0) {
    Notice(MessageCatalog::Text(MsgIncomplete), MB_OK | MB_ICONERROR);
    return 0;
  }
  process.OverwriteWithoutPrompt = SfxConfig::Has(SFX_OVERWRITE);
  extractionRun.EncryptedFlag = SfxConfig::Has(SFX_PASSWORD);

  Meter::RegisterClass(instance);
  if (!AskStartupMessage())
    return 0;
  if (SfxConfig::Has(SFX_AUTO))
    process.AutoMode = true;
  startup.FolderRefused = !ParseOptions(commandTail, MessageCatalog::Text(MsgAuto), MessageCatalog::Text(MsgNoAuto));

  RunMainDialog();
  ShutDown();
  return 0;
}
