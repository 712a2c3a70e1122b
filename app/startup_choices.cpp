/*
 * Decisions for the start-up sequence, each depending on its arguments alone; only ApplyLongName
 * changes anything, rewriting its path in place.
 */
#include "app/startup_choices.h"

#include "runtime/failure.h"
#include "runtime/process_state.h"
#include "runtime/run_ui.h"
#include "runtime/sfx_config.h"

bool UsesAltFont(unsigned codePage) {
  return codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

WindowsSupport ClassifyVersion(uint32_t version) {
  // Example: 0x80000004 (top bit set, major 4) gives Browse; major 3 gives Refused with the top
  // bit set and NoBrowse with it clear.
  uint32_t major = version & 0xFF;
  bool notNt = (version & 0x80000000u) != 0;
  if (notNt && major < 4)
    return WindowsSupport::Refused;
  return major >= 4 ? WindowsSupport::Browse : WindowsSupport::NoBrowse;
}

unsigned StartupMessageStyle(uint32_t optionFlags) {
  unsigned buttons = RunUi::Ok;
  if (optionFlags & SFX_ASK)
    buttons = (optionFlags & SFX_ASK_OKCANCEL) ? RunUi::OkCancel : RunUi::YesNo;
  return buttons | RunUi::TaskModal;
}

const char* StartupMessageCaption(uint32_t optionFlags, const char* captionText) {
  if ((optionFlags & SFX_CAPTION) && captionText && captionText[0] != 0)
    return captionText;
  return Failure::Title;
}

void ApplyLongName(char* path, const char* longName) {
  uint32_t name = 0;
  for (uint32_t i = 0; path[i] != 0; ++i)
    if (path[i] == '\\' || path[i] == '/')
      name = i + 1;
  uint32_t length = 0;
  while (longName[length] != 0)
    ++length;
  // Example: "C:\A\PROG~1.EXE" has its name at 5, and "Program.exe" (11) needs bytes 5 to 16 with
  // the NUL, so it fits.
  if (name + length >= PathBufferSize)
    return;
  for (uint32_t i = 0; i <= length; ++i)
    path[name + i] = longName[i];
}
