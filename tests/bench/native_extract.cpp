// Unzips a built self-extractor natively, the way the program does it on Windows: set-up over
// the image file (image check, work buffers, catalogue, header strings, end record), then one
// run into the target folder, through the POSIX host with a recorder in place of the windows.
// The configuration block is read from the image's own bytes, as the loaded program would see
// it in its data.
//
//   native_extract IMAGE TARGET
//
// Exit code 0 when the run went through every entry without a message other than the count of
// files unzipped; 1 otherwise, with the last message on standard error.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "archive/extraction_run.h"
#include "archive/record_walker.h"
#include "image/header_texts.h"
#include "image/setup.h"
#include "runtime/host.h"
#include "runtime/host_posix.h"
#include "runtime/process_state.h"
#include "runtime/run_ui_posix.h"
#include "runtime/scoped_hook.h"
#include "runtime/sfx_config.h"

namespace {

const uint8_t Marker[SfxLayout::MarkerSize] = {'Q', 'Z', 'V', 1, 's', 'f', 'x', 2};

// The configuration block as the image holds it: behind the first marker in the file.
bool ReadConfig(const char* image, uint8_t (&config)[SfxLayout::Size]) {
  FILE* file = fopen(image, "rb");
  if (!file)
    return false;
  std::vector<uint8_t> start(1 << 20);
  start.resize(fread(start.data(), 1, start.size(), file));
  fclose(file);
  for (size_t at = 0; at + SfxLayout::Size <= start.size(); ++at)
    if (memcmp(&start[at], Marker, sizeof Marker) == 0) {
      memcpy(config, &start[at], SfxLayout::Size);
      return true;
    }
  return false;
}

void EndProcessWithMessage() {
  fprintf(stderr, "native_extract: set-up failed: %s\n", runUiRecorder.LastText());
  _exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: native_extract IMAGE TARGET\n");
    return 2;
  }
  static uint8_t config[SfxLayout::Size];
  if (!ReadConfig(argv[1], config)) {
    fprintf(stderr, "native_extract: no configuration block in %s\n", argv[1]);
    return 1;
  }
  char image[PATH_MAX], target[PATH_MAX];
  if (!realpath(argv[1], image) || !realpath(argv[2], target) || strlen(target) >= PathBufferSize) {
    fprintf(stderr, "native_extract: the image and the target folder must exist (and the target path be short)\n");
    return 1;
  }
  SfxConfig::Block = config;
  ScopedHook endProcess(HostPosix::EndProcessHook, EndProcessWithMessage);
  snprintf(process.ProgramPath, PathBufferSize, "%s", image);
  process.MessageScratch = static_cast<char*>(Host::Allocate(MessageScratchSize));
  headerTexts.CaptionText = static_cast<char*>(Host::Allocate(HeaderSize::CaptionText));
  headerTexts.InfoText = static_cast<char*>(Host::Allocate(HeaderSize::InfoText));
  Setup::Run();

  snprintf(process.TargetFolder, PathBufferSize, "%s", target);
  process.OverwriteWithoutPrompt = true;
  extractionRun.EncryptedFlag = SfxConfig::Has(SFX_PASSWORD);
  const int code = RecordWalker::Run();
  Setup::TearDown();
  if (code != 0 || runUiRecorder.shownCount != 0) {
    fprintf(stderr, "native_extract: the run ended with code %d: %s\n", code, runUiRecorder.LastText());
    return 1;
  }
  printf("%u files unzipped\n", unsigned(extractionRun.FilesUnzipped));
  return 0;
}
