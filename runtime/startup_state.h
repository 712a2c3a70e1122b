#pragma once
// What the start-up sequence prepares for the windows of the program: the instance, the
// alternative font of the East Asian and Thai code pages, the two cursors and the shell
// library. One instance, `startup`, filled before the main dialog exists.
#include <windows.h>

struct Startup {
  HINSTANCE Instance;
  bool AltFontFlag;            // ANSI code page 874, 932, 936, 949 or 950
  HFONT AltFont;               // "Helv" for those code pages, else null
  HCURSOR WaitCursor;          // IDC_WAIT
  HCURSOR ArrowCursor;         // IDC_ARROW
  HMODULE ShellLibrary;        // the system's Shell32.dll, or null
  bool FolderRefused;          // the command line's folder was too long: no default is offered
  bool PasswordGiven;          // -password:TEXT: the prompt is not shown
};

extern Startup startup;
