#include "archive/record_walker.h"

#include <cstring>

#include "archive/archive_input.h"
#include "archive/entry_extractor.h"
#include "archive/extraction_run.h"
#include "archive/host.h"
#include "archive/process_state.h"
#include "archive/record_signatures.h"
#include "archive/report_message.h"
#include "archive/target_path.h"
#include "archive/traditional_decryptor.h"
#include "archive/volume_set.h"
#include "archive/zip_records.h"

namespace {

constexpr uint32_t DescriptorSize = 16;
constexpr int32_t LargestSeek = 0x7FFFFFFF;

// Reads a fixed block; in a spanned set a short read is repeated whole from the start of the
// next disk's segment (what the short read delivered is dropped).
void ReadBlock(void* block, uint32_t size, int spannedCode, int plainCode) {
  if (Host::Read(process.ArchiveFile, block, size) == int(size))
    return;
  if (!process.SpannedFlag)
    archiveInput.ReportReadError(plainCode);
  VolumeSet::RequestDisk(uint16_t(extractionRun.CurrentDisk + 1));
  if (Host::Read(process.ArchiveFile, block, size) != int(size))
    archiveInput.ReportReadError(spannedCode);
}

}  // namespace

void RecordWalker::Skip(uint32_t count) {
  while (count > uint32_t(LargestSeek)) {
    Host::Seek(process.ArchiveFile, LargestSeek, Host::SeekFromCurrent);
    count -= uint32_t(LargestSeek);
  }
  if (count > 0)
    Host::Seek(process.ArchiveFile, int32_t(count), Host::SeekFromCurrent);
}

void RecordWalker::Walk() {
  for (;;) {
    uint8_t signature[4];
    ReadBlock(signature, sizeof signature, 8, 9);
    if (RecordSignatures::Matches(signature, RecordSignatures::Local)) {
      LocalEntry();
    } else if (RecordSignatures::Matches(signature, RecordSignatures::Spanning)) {
      if (!process.SpannedFlag)
        ReportMessage(MsgInvalidHeader);
    } else if (RecordSignatures::Matches(signature, RecordSignatures::Central)) {
      if (process.SpannedFlag)
        return;
      SkipCentralEntry();
    } else if (RecordSignatures::Matches(signature, RecordSignatures::End)) {
      ReadEndRecord();
      return;
    } else if (!RecordSignatures::Matches(signature, RecordSignatures::SingleSegment)) {
      if (!process.SpannedFlag)
        ReportMessage(MsgInvalidHeader);
    }
  }
}

void RecordWalker::LocalEntry() {
  ExtractionRun& run = extractionRun;
  LocalHeader& header = run.EntryHeader;
  ReadBlock(&header, sizeof header, 3, 4);
  run.EncryptedFlag = (header.flags & ZipFlagEncrypted) != 0;
  run.DescriptorFlag = (header.flags & ZipFlagDescriptor) != 0;
  if (header.nameLength > MaxNameLength)
    ReportMessage(MsgNameTooLong);
  archiveInput.ReadString(header.nameLength, run.EntryPath);
  Skip(header.extraLength);

  strcpy(run.DisplayName, run.EntryPath);
  TargetPath::CheckName();
  size_t length = strlen(run.EntryPath);
  if (length > 0 && TargetPath::IsSeparator(run.EntryPath[length - 1])) {
    TargetPath::CreateFolders();
    if (header.uncompressedSize == 0 && header.compressedSize > 0)
      Skip(header.compressedSize);
  } else {
    TargetPath::Compose();
    TargetPath::CreateFolders();
    if (!TargetPath::ConfirmOverwrite()) {
      Skip(header.compressedSize);
    } else {
      if (run.EncryptedFlag && !TraditionalDecryptor::CheckHeader())
        ReportMessage(process.HeldPassword ? MsgWrongPassword : MsgNoPassword);
      EntryExtractor::Extract();
    }
  }
  if (run.DescriptorFlag)
    Skip(DescriptorSize);
}

void RecordWalker::SkipCentralEntry() {
  CentralHeader header;
  if (Host::Read(process.ArchiveFile, &header, sizeof header) != int(sizeof header))
    archiveInput.ReportReadError(6);
  if (header.nameLength > MaxNameLength)
    ReportMessage(MsgNameTooLong);
  archiveInput.ReadString(header.nameLength, extractionRun.EntryPath);
  Skip(header.extraLength);
  Skip(header.commentLength);
}

void RecordWalker::ReadEndRecord() {
  EndRecord record;
  if (Host::Read(process.ArchiveFile, &record, sizeof record) != int(sizeof record))
    archiveInput.ReportReadError(7);
  Skip(record.commentLength);
}
