// The password prompt. Its template is a DEFLATE stream of its own in the stub's data, inflated
// in memory mode into a fresh block every time the prompt is shown.
//
// The password lives in one zero-filled global block, `process.HeldPassword`, from an OK until
// the next OK replaces it. Every copy of it that this file makes is wiped before its memory is
// given back, and it is never shown or written anywhere.
#include "ui/password_dialog.h"

#include "archive/extraction_run.h"
#include "image/message_catalog.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/process_state.h"
#include "runtime/startup_state.h"
#include "ui/centre_on_screen.h"
#include "ui/dialog_ids.h"

namespace {

constexpr uint32_t TemplateBlockSize = 600;
constexpr int PasswordBufferSize = 256;
constexpr int PasswordReadLimit = 255;  // GetDlgItemTextA counts the NUL: at most 254 characters
const char NoMemoryText[] = "no memory for resources";

void Wipe(char* text, int length) { SecureZeroMemory(text, SIZE_T(length)); }

// Takes the typed password; an empty field leaves the prompt open.
LRESULT OnOk(HWND dialog) {
  char typed[PasswordBufferSize];
  int length = GetDlgItemTextA(dialog, IdPasswordField, typed, PasswordReadLimit);
  bool held = length > 0 && HoldPassword(typed, length);
  Wipe(typed, PasswordBufferSize);
  if (held)
    EndDialog(dialog, 1);
  return 0;
}

LRESULT OnCancel(HWND dialog) {
  EndDialog(dialog, 0);
  return 0;
}

LRESULT OnInitDialog(HWND dialog) {
  if (startup.AltFont != nullptr)
    SendMessageA(dialog, WM_SETFONT, WPARAM(startup.AltFont), 1);
  CentreOnScreen(dialog);
  return 1;
}

// Only the edit field takes the alternative font.
LRESULT OnSetFont(HWND dialog) {
  HWND field = GetDlgItem(dialog, IdPasswordField);
  if (startup.AltFont != nullptr && field != nullptr)
    SendMessageA(field, WM_SETFONT, WPARAM(startup.AltFont), 1);
  return 0;
}

LRESULT OnCommand(HWND dialog, WPARAM command) {
  switch (command) {
    case IDOK: return OnOk(dialog);
    case IDCANCEL: return OnCancel(dialog);
  }
  return 0;
}

// The dialog runs from a locked global copy of the inflated template; 0 when there is none.
int RunFromCopy(HWND owner, const uint8_t* inflated) {
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, TemplateBlockSize);
  void* locked = copy != nullptr ? GlobalLock(copy) : nullptr;
  int result = 0;
  if (locked != nullptr) {
    CopyMemory(locked, inflated, TemplateBlockSize);
    INT_PTR answer = DialogBoxIndirectParamA(startup.Instance, static_cast<LPCDLGTEMPLATEA>(locked), owner,
                                             PasswordDialog, 0);
    result = int(answer & 0xFF);
    GlobalUnlock(copy);
  }
  if (copy != nullptr)
    GlobalFree(copy);
  return result;
}

}  // namespace

void ForgetPassword() {
  char* held = process.HeldPassword;
  if (held == nullptr)
    return;
  Wipe(held, lstrlenA(held));
  HGLOBAL block = GlobalHandle(held);
  GlobalUnlock(block);
  GlobalFree(block);
  process.HeldPassword = nullptr;
}

bool HoldPassword(const char* text, int length) {
  ForgetPassword();
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, SIZE_T(length) + 1);
  char* held = block != nullptr ? static_cast<char*>(GlobalLock(block)) : nullptr;
  if (held == nullptr) {
    if (block != nullptr)
      GlobalFree(block);
    return false;
  }
  CopyMemory(held, text, SIZE_T(length));
  process.HeldPassword = held;
  return true;
}

int ShowPasswordDialog(HWND owner) {
  if (!extractionRun.EncryptedFlag || process.Silent || startup.PasswordGiven)
    return 1;
  uint8_t* block = static_cast<uint8_t*>(Host::Allocate(TemplateBlockSize));
  if (block == nullptr)
    Failure::Report(NoMemoryText, Win32Error::NotEnoughMemory);
  // A template that does not decode whole is damaged data of the stub's own.
  if (!MessageCatalog::InflateInto(PasswordTemplateStream, PasswordTemplateStreamSize, block, TemplateBlockSize))
    Failure::HeaderCorrupt();
  int result = RunFromCopy(owner, block);
  Host::Release(block);
  return result;
}

INT_PTR CALLBACK PasswordDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: return OnInitDialog(dialog);
    case WM_SETFONT: return OnSetFont(dialog);
    case WM_COMMAND: return OnCommand(dialog, wParam);
  }
  return 0;
}
