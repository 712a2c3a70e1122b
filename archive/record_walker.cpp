#include "archive/record_walker.h"

#include <cstring>

#include "archive/entry_extractor.h"
#include "archive/entry_input.h"
#include "archive/extraction_run.h"
#include "archive/record_signatures.h"
#include "archive/target_path.h"
#include "archive/traditional_decryptor.h"
#include "archive/volume_set.h"
#include "archive/zip_records.h"
#include "inflate/archive_input.h"
#include "inflate/inflater.h"
#include "runtime/failure.h"
#include "runtime/run_ui.h"
#include "runtime/sfx_config.h"
#include "runtime/host.h"
#include "runtime/process_state.h"
#include "runtime/report_message.h"
#include "runtime/run_log.h"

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

// Nothing between the setjmp below and any unwind holds an object with a destructor, so the
// longjmp back here skips no clean-up; what a run holds (the output file, the decoder's
// tables) is released on the way out instead.
int RecordWalker::Run() {
  extractionRun.RunInProgress = true;
  AbortPoint* const outer = Failure::Current;
  Failure::Current = &extractionRun.RunAbortPoint;
  const int code = setjmp(extractionRun.RunAbortPoint.Where);
  RunUi::ShowCursor(true);
  if (code == 0) {
    extractionRun.Pace.Start(Host::TickCount());
    if (process.SpannedFlag)
      VolumeSet::RequestDisk(1);
    if (!process.SpannedFlag || process.ExeSegmentsFlag) {
      const int32_t start = int32_t(SfxConfig::ArchiveStart());
      if (Host::Seek(process.ArchiveFile, start, Host::SeekFromStart) != start)
        ReportMessage(Win32Error::InvalidData, MsgIoError);
    }
    Walk();
  } else {
    if (extractionRun.OutputFile != 0) {
      Host::Close(extractionRun.OutputFile);
      extractionRun.OutputFile = 0;
    }
    inflater.ReleaseTables();
  }
  Failure::Current = outer;
  RunUi::ShowCursor(false);
  extractionRun.RunInProgress = false;
  return code;
}

void RecordWalker::Skip(uint32_t count) {
  while (count > uint32_t(LargestSeek)) {
    Host::Seek(process.ArchiveFile, LargestSeek, Host::SeekFromCurrent);
    count -= uint32_t(LargestSeek);
  }
  if (count > 0)
    Host::Seek(process.ArchiveFile, int32_t(count), Host::SeekFromCurrent);
}

void RecordWalker::PassOver(uint32_t count) {
  extractionRun.EntryHeader.compressedSize = count;
  if (process.SpannedFlag)
    while (EntryInput::ReadChunk(archiveInput.Buffer) != 0) {
    }
  Skip(extractionRun.EntryHeader.compressedSize);
  extractionRun.EntryHeader.compressedSize = 0;
}

void RecordWalker::Walk() {
  for (;;) {
    uint8_t signature[4];
    ReadBlock(signature, sizeof signature, 8, 9);
    if (RecordSignatures::Matches(signature, RecordSignatures::Local)) {
      LocalEntry();
    } else if (RecordSignatures::Matches(signature, RecordSignatures::Spanning)) {
      if (!process.SpannedFlag)
        ReportMessage(Win32Error::InvalidData, MsgInvalidHeader);
    } else if (RecordSignatures::Matches(signature, RecordSignatures::Central)) {
      if (process.SpannedFlag)
        return;
      SkipCentralEntry();
    } else if (RecordSignatures::Matches(signature, RecordSignatures::End)) {
      ReadEndRecord();
      return;
    } else if (!RecordSignatures::Matches(signature, RecordSignatures::SingleSegment)) {
      if (!process.SpannedFlag)
        ReportMessage(Win32Error::InvalidData, MsgInvalidHeader);
    }
  }
}

void RecordWalker::LocalEntry() {
  LocalHeader& header = extractionRun.EntryHeader;
  ReadBlock(&header, sizeof header, 3, 4);
  extractionRun.EncryptedFlag = (header.flags & ZipFlagEncrypted) != 0;
  extractionRun.DescriptorFlag = (header.flags & ZipFlagDescriptor) != 0;
  if (header.nameLength > MaxNameLength)
    ReportMessage(Win32Error::FilenameTooLong, MsgNameTooLong);
  archiveInput.ReadString(header.nameLength, extractionRun.EntryPath);
  const uint32_t dataSize = header.compressedSize;
  PassOver(header.extraLength);
  header.compressedSize = dataSize;

  strcpy(extractionRun.DisplayName, extractionRun.EntryPath);
  TargetPath::CheckName();
  size_t length = strlen(extractionRun.EntryPath);
  if (length > 0 && TargetPath::IsSeparator(extractionRun.EntryPath[length - 1])) {
    TargetPath::CreateFolders();
    RunLog::Line(RunLog::Folder, extractionRun.EntryPath);
    // A folder's data (streaming writers give it the two bytes of an empty deflate stream) is
    // passed over only when the folder unpacks to nothing; other data is left to the walk.
    if (header.uncompressedSize != 0)
      header.compressedSize = 0;
  } else {
    TargetPath::Compose();
    TargetPath::CreateFolders();
    if (TargetPath::ConfirmOverwrite()) {
      if (extractionRun.EncryptedFlag && !TraditionalDecryptor::CheckHeader())
        ReportMessage(Win32Error::InvalidPassword, process.HeldPassword ? MsgWrongPassword : MsgNoPassword);
      EntryExtractor::Extract();
      RunLog::Line(RunLog::Unzipped, extractionRun.DisplayName);
    } else {
      RunLog::Line(RunLog::Kept, extractionRun.EntryPath);
    }
  }
  // The data not read: all of a folder's or of a file not to be overwritten, the rest of a
  // stream that ended early (which the CRC comparison told).
  PassOver(header.compressedSize);
  if (extractionRun.DescriptorFlag)
    PassOver(DescriptorSize);
}

void RecordWalker::SkipCentralEntry() {
  CentralHeader header;
  if (Host::Read(process.ArchiveFile, &header, sizeof header) != int(sizeof header))
    archiveInput.ReportReadError(6);
  if (header.nameLength > MaxNameLength)
    ReportMessage(Win32Error::FilenameTooLong, MsgNameTooLong);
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
