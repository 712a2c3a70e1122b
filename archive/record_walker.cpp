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
#include "runtime/part_set.h"
#include "runtime/process_state.h"
#include "runtime/report_message.h"
#include "runtime/run_log.h"

namespace {


// Reads a fixed block; in a spanned set a short read is repeated whole from the start of the
// next disk's segment (what the short read delivered is dropped).
void ReadBlock(void* block, uint32_t size, int spannedCode, int plainCode) {
  if (PartSet::Read(block, size) == int(size))
    return;
  if (!process.SpannedFlag)
    archiveInput.ReportReadError(plainCode);
  VolumeSet::RequestDisk(uint16_t(extractionRun.CurrentDisk + 1));
  if (Host::Read(process.ArchiveFile, block, size) != int(size))
    archiveInput.ReportReadError(spannedCode);
}

// Reads the local header's extra field in one pass. When one of the header's sizes is the
// marker, its ZIP64 field gives the 64-bit sizes in place of the marked ones, and the entry's
// descriptor holds 64-bit sizes; a marked size that the field does not give is a damaged header
// (message 31), a size that claims more than the file holds ends in a short read of the data,
// as a truncated archive does. When unicode is asked for, the first Unicode Path field whose
// CRC-32 matches the stored name replaces it (then true is returned). Every other block, and
// whatever of the field is left, is passed over. unpackedSize gets the entry's unpacked size.
bool ReadExtraField(const LocalHeader& header, bool unicode, uint64_t& unpackedSize) {
  // The sizes in the ZIP64 field's order: uncompressed, compressed.
  uint64_t sizes[2] = {header.uncompressedSize, header.compressedSize};
  extractionRun.EntryDescriptorSize = DescriptorSize;
  const bool zip64 = header.uncompressedSize == Zip64Marker || header.compressedSize == Zip64Marker;
  uint32_t nameCrc = 0;
  if (unicode) {
    Crc32::Running = 0xFFFFFFFF;
    Crc32::Update(reinterpret_cast<const uint8_t*>(extractionRun.StoredName),
                  int32_t(strlen(extractionRun.StoredName)));
    nameCrc = ~Crc32::Running;
  }
  bool replaced = false;
  uint32_t left = header.extraLength;
  while ((zip64 || unicode) && left >= 4) {
    uint16_t block[2];  // id, size
    ReadBlock(block, sizeof block, 4, 4);
    left -= 4;
    const uint32_t size = block[1] < left ? block[1] : left;
    left -= size;
    uint32_t skip = size;
    if (zip64 && block[0] == Zip64ExtraId) {
      uint64_t values[2];
      const uint32_t taken = size < sizeof values ? size : sizeof values;
      ReadBlock(values, taken, 4, 4);
      skip -= taken;
      // Each marked size takes the field's next value; a local header's field carries both
      // sizes (the uncompressed one first), a shorter one only the marked ones.
      uint32_t next = 0;
      for (uint32_t i = 0; i < 2; ++i)
        if (sizes[i] == Zip64Marker || (i == 0 && taken == sizeof values)) {
          if (next == taken / 8)
            ReportMessage(Win32Error::InvalidData, MsgInvalidHeader);
          sizes[i] = values[next++];
        }
      extractionRun.EntryDescriptorSize = Zip64DescriptorSize;
    } else if (unicode && !replaced && block[0] == UnicodePathFieldId && size >= 5) {
      uint8_t head[5];  // version, CRC-32 of the stored name
      ReadBlock(head, sizeof head, 4, 4);
      skip -= sizeof head;
      uint32_t crc;
      memcpy(&crc, head + 1, sizeof crc);
      if (head[0] == 1 && crc == nameCrc) {
        if (skip > MaxNameLength)
          ReportMessage(Win32Error::FilenameTooLong, MsgNameTooLong);
        archiveInput.ReadString(skip, extractionRun.StoredName);
        replaced = true;
        skip = 0;
      }
    }
    RecordWalker::PassOver(skip);
  }
  RecordWalker::PassOver(left);
  unpackedSize = sizes[0];
  entryInput.Start(sizes[1]);
  return replaced;
}

}  // namespace

// Nothing between the setjmp below and any unwind holds an object with a destructor, so the
// longjmp back here skips no clean-up; what a run holds (the output file, the decoder's
// tables) is released on the way out instead.
int RecordWalker::Run(EntryStep step) {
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
      PartSet::Rewind();
      // A position below 4 GiB: a seek that reaches it gives it back whole in the low 32 bits.
      const uint32_t start = SfxConfig::ArchiveStart();
      if (uint32_t(Host::Seek(process.ArchiveFile, start, Host::SeekFromStart)) != start)
        ReportMessage(Win32Error::InvalidData, MsgIoError);
    }
    Walk(step);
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

void RecordWalker::Skip(uint64_t count) {
  // A hostile ZIP64 count could take the position past what a file system can address, and a
  // failed seek would leave the file where it was: counts are capped at 1 TiB, past the end of
  // any file read here yet a position every file system takes, so that the next read comes up
  // short as it does behind any skip past the end.
  constexpr uint64_t FarBehindAnyEnd = 1ull << 40;
  if (count > 0)
    PartSet::Skip(count < FarBehindAnyEnd ? count : FarBehindAnyEnd);
}

void RecordWalker::PassOver(uint64_t count) {
  entryInput.Start(count);
  if (process.SpannedFlag)
    while (entryInput.ReadChunk(archiveInput.Buffer) != 0) {
    }
  Skip(entryInput.Remaining);
  entryInput.Start(0);
}

void RecordWalker::Walk(EntryStep step) {
  for (;;) {
    uint8_t signature[4];
    ReadBlock(signature, sizeof signature, 8, 9);
    if (RecordSignatures::Matches(signature, RecordSignatures::Local)) {
      uint64_t unpackedSize;
      const bool utf8 = ReadLocalRecord(unpackedSize);
      step(unpackedSize, utf8);
      // The data not read: all of a folder's or of a file not to be overwritten, the rest of a
      // stream that ended early (which the CRC comparison told).
      PassOver(entryInput.Remaining);
      if (extractionRun.DescriptorFlag)
        PassOver(extractionRun.EntryDescriptorSize);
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
    } else if (RecordSignatures::Matches(signature, RecordSignatures::Zip64End)) {
      // The ZIP64 end record, its locator and the end record behind it hold nothing a run uses.
      return;
    } else if (!RecordSignatures::Matches(signature, RecordSignatures::SingleSegment)) {
      if (!process.SpannedFlag)
        ReportMessage(Win32Error::InvalidData, MsgInvalidHeader);
    }
  }
}

bool RecordWalker::ReadLocalRecord(uint64_t& unpackedSize) {
  LocalHeader& header = extractionRun.EntryHeader;
  ReadBlock(&header, sizeof header, 3, 4);
  extractionRun.EncryptedFlag = (header.flags & ZipFlagEncrypted) != 0;
  extractionRun.DescriptorFlag = (header.flags & ZipFlagDescriptor) != 0;
  if (header.nameLength > MaxNameLength)
    ReportMessage(Win32Error::FilenameTooLong, MsgNameTooLong);
  archiveInput.ReadString(header.nameLength, extractionRun.StoredName);
  // A spanned set's extra field may go on on the next disk: it is read through, and only its
  // ZIP64 field (which a marked size needs) is parsed.
  const bool utf8 = (header.flags & ZipFlagUtf8) != 0;
  return ReadExtraField(header, !utf8 && !process.SpannedFlag, unpackedSize) || utf8;
}

void RecordWalker::UnzipEntry(uint64_t unpackedSize, bool utf8) {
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
    if (unpackedSize != 0)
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
}

void RecordWalker::SkipCentralEntry() {
  CentralHeader header;
  if (PartSet::Read(&header, sizeof header) != int(sizeof header))
    archiveInput.ReportReadError(6);
  if (header.nameLength > MaxNameLength)
    ReportMessage(Win32Error::FilenameTooLong, MsgNameTooLong);
  archiveInput.ReadString(header.nameLength, extractionRun.StoredName);
  Skip(header.extraLength);
  Skip(header.commentLength);
}

void RecordWalker::ReadEndRecord() {
  EndRecord record;
  if (PartSet::Read(&record, sizeof record) != int(sizeof record))
    archiveInput.ReportReadError(7);
  Skip(record.commentLength);
}
