// Entry point. A skeleton until start-up lands: shows the configuration it was built with.
#include <windows.h>

#include "image/sfx_config.h"


int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char text[200];
  wsprintfA(text, "archiveStart %lu headerStart %lu flags %08lx", (unsigned long)SfxConfig::ArchiveStart(),
            (unsigned long)SfxConfig::HeaderStart(), (unsigned long)SfxConfig::OptionFlags());
  MessageBoxA(nullptr, text, "Torvex Self-Extractor", MB_OK);
  return 0;
}
