#include "archive/archive_input.h"

#include "archive/extraction_run.h"
#include "archive/host.h"
#include "archive/process_state.h"
#include "archive/traditional_decryptor.h"
#include "archive/volume_set.h"

ArchiveInput archiveInput;

uint32_t ArchiveInput::Refill() {
  // A memory block ends where it ends, whatever a run left in the entry's count.
  if (MemoryMode || extractionRun.EntryHeader.compressedSize == 0) {
    Available = 0;
    return 0;
  }
  const uint32_t remaining = extractionRun.EntryHeader.compressedSize;
  const uint32_t want = remaining < InputChunkSize ? remaining : InputChunkSize;
  int got = Host::Read(process.ArchiveFile, Buffer, want);
  if (!process.SpannedFlag || got == Host::FileError) {
    if (got != int(want))
      ReportReadError(2);
  } else if (uint32_t(got) < want) {
    // The disk is used up. A chunk keeps what the old segment gave; only an empty one is read
    // again, from the start of the next segment.
    VolumeSet::RequestDisk(uint16_t(extractionRun.CurrentDisk + 1));
    if (got == 0) {
      got = Host::Read(process.ArchiveFile, Buffer, want);
      if (got == Host::FileError)
        ReportReadError(2);
    }
  }
  const uint32_t count = uint32_t(got);
  extractionRun.EntryHeader.compressedSize = remaining - count;
  Cursor = Buffer;
  if (extractionRun.EncryptedFlag)
    TraditionalDecryptor::DecryptChunk(Buffer, count);
  if (count == 0) {
    Available = 0;
    return 0;
  }
  Available = int32_t(count) - 1;
  return count;
}

void ArchiveInput::StartMemory(const uint8_t* block, uint32_t length) {
  Cursor = block;
  Available = int32_t(length);
  MemoryMode = true;
}

void ArchiveInput::EndMemory() {
  MemoryMode = false;
  Cursor = nullptr;
  Available = 0;
}
