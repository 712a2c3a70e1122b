#include "archive/entry_input.h"

#include "archive/extraction_run.h"
#include "archive/traditional_decryptor.h"
#include "archive/volume_set.h"
#include "inflate/archive_input.h"
#include "runtime/host.h"
#include "runtime/part_set.h"
#include "runtime/process_state.h"

uint32_t EntryInput::ReadChunk(uint8_t* buffer) {
  const uint64_t remaining = extractionRun.DataLeft;
  if (remaining == 0)
    return 0;
  const uint32_t want = remaining < InputChunkSize ? uint32_t(remaining) : InputChunkSize;
  int got = PartSet::Read(buffer, want);
  if (!process.SpannedFlag || got == Host::FileError) {
    if (got != int(want))
      archiveInput.ReportReadError(2);
  } else if (uint32_t(got) < want) {
    // The disk is used up. A chunk keeps what the old segment gave; only an empty one is read
    // again, from the start of the next segment.
    VolumeSet::RequestDisk(uint16_t(extractionRun.CurrentDisk + 1));
    if (got == 0) {
      got = Host::Read(process.ArchiveFile, buffer, want);
      if (got == Host::FileError)
        archiveInput.ReportReadError(2);
    }
  }
  const uint32_t count = uint32_t(got);
  extractionRun.DataLeft = remaining - count;
  if (extractionRun.EncryptedFlag)
    TraditionalDecryptor::DecryptChunk(buffer, count);
  return count;
}
