#include "archive/entry_input.h"

#include "archive/extraction_run.h"
#include "archive/traditional_decryptor.h"
#include "archive/volume_set.h"
#include "inflate/archive_input.h"
#include "runtime/host.h"
#include "runtime/part_set.h"
#include "runtime/process_state.h"

EntryInput entryInput;

bool EntryInput::CheckEncryptionHeader() {
  if (process.HeldPassword == nullptr)
    return false;
  // An entry too short to hold the header fails like a header cut short, before anything of
  // the next record is read as part of it.
  uint8_t header[EncryptionHeaderSize];
  if (Remaining < EncryptionHeaderSize)
    archiveInput.ReportReadError(14);
  int got = PartSet::Read(header, EncryptionHeaderSize);
  // In a spanned set the disk may end in front of the header: it is read whole from the start
  // of the next disk's segment, as the walker reads its fixed blocks.
  if (got >= 0 && got != int(EncryptionHeaderSize) && process.SpannedFlag) {
    VolumeSet::RequestDisk(uint16_t(extractionRun.CurrentDisk + 1));
    got = Host::Read(process.ArchiveFile, header, EncryptionHeaderSize);
  }
  if (got != int(EncryptionHeaderSize))
    archiveInput.ReportReadError(14);
  Remaining -= EncryptionHeaderSize;
  return TraditionalDecryptor::CheckHeader(header) != 0;
}

uint32_t EntryInput::ReadChunk(uint8_t* buffer) {
  if (Remaining == 0)
    return 0;
  const uint32_t want = Remaining < InputChunkSize ? uint32_t(Remaining) : InputChunkSize;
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
  Remaining -= count;
  if (extractionRun.EncryptedFlag)
    TraditionalDecryptor::DecryptChunk(buffer, count);
  return count;
}

uint32_t EntryInput::ChunkSource(void* context, uint8_t* buffer) {
  return static_cast<EntryInput*>(context)->ReadChunk(buffer);
}
