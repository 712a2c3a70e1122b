#pragma once
// The state of one unzip run and its entry point.
#include <cstdint>

#include "archive/failure.h"
#include "archive/process_state.h"
#include "archive/zip_records.h"

struct ExtractionRun {
  bool RunInProgress;
  AbortPoint RunAbortPoint;           // armed by Run for its length: failures end the run here
  LocalHeader EntryHeader;            // the 26 bytes of the current local header
  char EntryPath[PathBufferSize];     // stored name, then (for a file) the target path
  char DisplayName[PathBufferSize];   // what messages show
  bool EncryptedFlag;                 // SFX_PASSWORD before a run; bit 0 of each local header in it
  bool DescriptorFlag;                // bit 3 of the current local header
  uint16_t CurrentDisk;               // spanned sets: the disk in the drive
  int OutputFile;                     // 0 when none is open
  uint32_t BytesDone;                 // output flushed in full pieces during the run
  uint32_t LastMark;                  // BytesDone at the last meter step
  uint32_t FilesUnzipped;

  // 0: the walk reached its end; 1: cancelled at an overwrite question; 2: fatal failure or abort.
  // An early end closes the open output file (which stays on disk as far as it was written)
  // and releases the decoder's tables.
  int Run();
};

extern ExtractionRun extractionRun;
