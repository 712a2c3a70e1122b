#include "archive/record_walker.h"

#include <cstring>

#include "archive/entry_extractor.h"
#include "archive/entry_input.h"
#include "archive/extraction_run.h"
#include "archive/name_rules.h"
#include "archive/record_signatures.h"
#include "archive/target_path.h"
#include "archive/traditional_decryptor.h"
#include "archive/volume_set.h"
#include "archive/zip_records.h"
#include "inflate/archive_input.h"
#include "inflate/crc32.h"
#include "inflate/huffman_table.h"
#include "inflate/inflater.h"
#include "runtime/failure.h"
#include "runtime/run_ui.h"
#include "runtime/sfx_config.h"
#include "runtime/host.h"
#include "runtime/process_state.h"
#include "runtime/report_message.h"
#include "runtime/run_log.h"

namespace {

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
  extractionRun.ResetCounters();
  AbortPoint* const outer = Failure::Current;
  Failure::Current = &extractionRun.RunAbortPoint;
  const int code = setjmp(extractionRun.RunAbortPoint.Where);
  RunUi::ShowCursor(true);
  if (code == 0) {
    if (!ExtractionRun::AllocateNameBlocks())
      Failure::Report(NotEnoughMemoryText, Win32Error::NotEnoughMemory);
    extractionRun.Pace.Start(Host::TickCount());
    extractionRun.ForgetFolders();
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
  entryInput.Start(count);
  if (process.SpannedFlag)
    while (entryInput.ReadChunk(archiveInput.Buffer) != 0) {
    }
  Skip(entryInput.Remaining);
  entryInput.Start(0);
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
  archiveInput.ReadString(header.nameLength, extractionRun.StoredName);
  // A spanned set's extra field may go on on the next disk: it is read through, unparsed.
  bool utf8 = (header.flags & ZipFlagUtf8) != 0;
  if (utf8 || process.SpannedFlag)
    PassOver(header.extraLength);
  else
    utf8 = ReadExtraField(header.extraLength);
  entryInput.Start(header.compressedSize);

  TargetPath::CheckName(utf8);
  uint32_t length = 0;
  while (extractionRun.EntryPath[length] != 0)
    ++length;
  const bool folderEntry = length > 0 && NameRules::IsSeparator(extractionRun.EntryPath[length - 1]);
  TargetPath::Compose();
  TargetPath::CreateFolders();
  if (folderEntry) {
    RunLog::Line(RunLog::Folder, extractionRun.DisplayName);
    // A folder's data (streaming writers give it the two bytes of an empty deflate stream) is
    // passed over only when the folder unpacks to nothing; other data is left to the walk.
    if (header.uncompressedSize != 0)
      entryInput.Start(0);
  } else {
    if (TargetPath::ConfirmOverwrite()) {
      if (extractionRun.EncryptedFlag && !entryInput.CheckEncryptionHeader())
        ReportMessage(Win32Error::InvalidPassword, process.HeldPassword ? MsgWrongPassword : MsgNoPassword);
      EntryExtractor::Extract();
      RunLog::Line(RunLog::Unzipped, extractionRun.DisplayName);
    } else {
      TargetPath::ShowName(extractionRun.EntryPath);
      RunLog::Line(RunLog::Kept, extractionRun.DisplayName);
    }
  }
  // The data not read: all of a folder's or of a file not to be overwritten, the rest of a
  // stream that ended early (which the CRC comparison told).
  PassOver(entryInput.Remaining);
  if (extractionRun.DescriptorFlag)
    PassOver(DescriptorSize);
}

bool RecordWalker::ReadExtraField(uint32_t length) {
  Crc32::Running = 0xFFFFFFFF;
  Crc32::Update(reinterpret_cast<const uint8_t*>(extractionRun.StoredName),
                int32_t(strlen(extractionRun.StoredName)));
  const uint32_t nameCrc = ~Crc32::Running;
  bool replaced = false;
  while (length >= 4) {
    uint16_t block[2];  // the block's id and size
    ReadBlock(block, sizeof block, 3, 4);
    length -= 4;
    const uint32_t size = block[1] < length ? block[1] : length;
    length -= size;
    const uint32_t nameBytes = size - 5;
    if (block[0] == UnicodePathFieldId && size >= 5 && !replaced) {
      uint8_t head[5];  // version, CRC-32 of the stored name
      ReadBlock(head, sizeof head, 3, 4);
      uint32_t crc;
      memcpy(&crc, head + 1, sizeof crc);
      if (head[0] == 1 && crc == nameCrc) {
        if (nameBytes > MaxNameLength)
          ReportMessage(Win32Error::FilenameTooLong, MsgNameTooLong);
        archiveInput.ReadString(nameBytes, extractionRun.StoredName);
        replaced = true;
        continue;
      }
      Skip(nameBytes);
    } else {
      Skip(size);
    }
  }
  Skip(length);
  return replaced;
}

void RecordWalker::SkipCentralEntry() {
  CentralHeader header;
  if (Host::Read(process.ArchiveFile, &header, sizeof header) != int(sizeof header))
    archiveInput.ReportReadError(6);
  if (header.nameLength > MaxNameLength)
    ReportMessage(Win32Error::FilenameTooLong, MsgNameTooLong);
  archiveInput.ReadString(header.nameLength, extractionRun.StoredName);
  Skip(header.extraLength);
  Skip(header.commentLength);
}

void RecordWalker::ReadEndRecord() {
  EndRecord record;
  if (Host::Read(process.ArchiveFile, &record, sizeof record) != int(sizeof record))
    archiveInput.ReportReadError(7);
  Skip(record.commentLength);
}
