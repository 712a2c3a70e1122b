#include "image/setup.h"

#include <cstring>

#include "archive/extraction_run.h"
#include "archive/record_signatures.h"
#include "archive/volume_set.h"
#include "image/header_texts.h"
#include "image/message_catalog.h"
#include "image/pe_layout.h"
#include "inflate/archive_input.h"
#include "inflate/crc32.h"
#include "inflate/inflater.h"
#include "inflate/output_buffer.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/process_state.h"
#include "runtime/sfx_config.h"

namespace {

// The PE headers the checks read (pe_layout.h): e_lfanew in the DOS header, then the PE
// signature, the file header and the optional header, whose magic tells its size. The section
// table follows them. AddressOfEntryPoint is at the same offset in both forms.
constexpr uint32_t StoredCrcSize = 4;

// Both targets are little-endian.
uint32_t LittleEndian32(const uint8_t* p) {
  uint32_t value;
  memcpy(&value, p, sizeof value);
  return value;
}

// Offset of the first copy of the 8 marker bytes in block[0, length), or -1.
int32_t FindMarker(const uint8_t* block, uint32_t length, const uint8_t* marker) {
  for (uint32_t p = 0; p + SfxLayout::MarkerSize <= length; ++p) {
    if (block[p] != marker[0])
      continue;
    uint32_t i = 1;
    while (i < SfxLayout::MarkerSize && block[p + i] == marker[i])
      ++i;
    if (i == SfxLayout::MarkerSize)
      return int32_t(p);
  }
  return -1;
}

// The image check on bytes already in memory (the block is the caller's to release).
bool ProtectedRangeMatches(uint8_t* block, uint32_t length, uint32_t expectedCrc, const uint8_t* marker) {
  int32_t found = FindMarker(block, length, marker);
  // The stored CRC behind the marker must lie within the range too.
  if (found < 0 || uint32_t(found) + SfxLayout::MarkerSize + StoredCrcSize > length)
    return false;
  for (uint32_t i = 0; i < StoredCrcSize; ++i)
    block[found + SfxLayout::MarkerSize + i] = 0;

  uint32_t start = 0;
  if (SfxConfig::Has(SFX_CRC_AFTER_HEADERS)) {
    if (length < PeLayout::DosHeaderSize)
      return false;
    uint32_t newHeader = LittleEndian32(block + PeLayout::NewHeaderOffset);
    if (newHeader >= length || length - newHeader <= PeField::HeadersSize)
      return false;
    uint32_t magic = block[newHeader + PeField::Magic] | uint32_t(block[newHeader + PeField::Magic + 1]) << 8;
    uint32_t headers = magic == PeLayout::Pe32PlusMagic ? PeField::HeadersSize64 : PeField::HeadersSize;
    if (length - newHeader <= headers)
      return false;
    start = newHeader + headers;
  }
  Crc32::Running = 0xFFFFFFFFu;
  Crc32::Update(block + start, int32_t(length - start));
  return ~Crc32::Running == expectedCrc;
}

// Bytes of the string at text[0, limit), or -1 when no NUL ends it there.
int32_t TerminatedLength(const uint8_t* text, uint32_t limit) {
  for (uint32_t i = 0; i < limit; ++i)
    if (text[i] == 0)
      return int32_t(i);
  return -1;
}

// True when text[0, limit) begins with the command tag and its NUL.
bool StartsWithCommandTag(const uint8_t* text, uint32_t limit) {
  if (limit < SfxLayout::CommandTagSize)
    return false;
  for (uint32_t i = 0; i < SfxLayout::CommandTagSize; ++i)
    if (text[i] != uint8_t(SfxLayout::CommandTag[i]))
      return false;
  return true;
}

void CopyString(char* to, const uint8_t* from) {
  while ((*to++ = char(*from++)) != 0) {
  }
}

void EndRecordCheck() {
  // Below 4 GiB: compared in the low 32 bits of the position reached (as the archive's start).
  const uint32_t offset = SfxConfig::EndRecordOffset();
  uint8_t found[4];
  if (uint32_t(Host::Seek(process.ArchiveFile, offset, Host::SeekFromStart)) != offset ||
      Host::Read(process.ArchiveFile, found, sizeof found) != int(sizeof found) ||
      !RecordSignatures::Matches(found, RecordSignatures::End))
    Failure::Report(MessageCatalog::Text(MsgDamaged), Win32Error::InvalidData);
}

}  // namespace

void Setup::ImageCheck(uint32_t length, uint32_t expectedCrc, const uint8_t* marker) {
  if (length == 0)
    Failure::HeaderCorrupt();
  auto* block = static_cast<uint8_t*>(Host::Allocate(length));
  if (!block)
    Failure::HeaderCorrupt();
  bool good = Host::Seek(process.ArchiveFile, 0, Host::SeekFromStart) == 0 &&
              uint32_t(Host::Read(process.ArchiveFile, block, length)) == length &&
              ProtectedRangeMatches(block, length, expectedCrc, marker);
  Host::Release(block);
  if (!good)
    Failure::HeaderCorrupt();
}

bool Setup::SplitHeader(const uint8_t* header, uint32_t length, bool keepCaption) {
  static const uint32_t bufferSize[7] = {PathBufferSize,          HeaderSize::ReservedText,
                                         HeaderSize::StartupMessage, HeaderSize::CaptionText,
                                         HeaderSize::InfoText,   SfxLayout::CommandTextSize,
                                         SfxLayout::CommandTextSize};
  if (length > SfxLayout::HeaderWithCommandMaxSize)
    return false;
  const uint8_t* string[7];
  int count = 5;
  uint32_t at = 0;
  for (int i = 0; i < count; ++i) {
    int32_t n = TerminatedLength(header + at, length - at);
    // A string that does not fit its buffer is refused, also the caption that is skipped.
    if (n < 0 || uint32_t(n) >= bufferSize[i])
      return false;
    string[i] = header + at;
    at += uint32_t(n) + 1;
    if (i == 4 && StartsWithCommandTag(header + at, length - at)) {
      at += SfxLayout::CommandTagSize;
      count = 7;
    }
  }
  // Only the command part may take a header past the size of the five strings.
  if (count == 5 && length > SfxLayout::HeaderMaxSize)
    return false;
  char* startupMessage = nullptr;
  if (string[2][0] != 0) {
    startupMessage = static_cast<char*>(Host::Allocate(HeaderSize::StartupMessage));
    if (!startupMessage)
      return false;
    CopyString(startupMessage, string[2]);
  }
  CopyString(process.TargetFolder, string[0]);
  CopyString(headerTexts.ReservedText, string[1]);
  headerTexts.StartupMessage = startupMessage;
  if (keepCaption && headerTexts.CaptionText)
    CopyString(headerTexts.CaptionText, string[3]);
  if (headerTexts.InfoText)
    CopyString(headerTexts.InfoText, string[4]);
  if (count == 7 && headerTexts.AfterUnzipCommand && headerTexts.AfterUnzipParameters) {
    CopyString(headerTexts.AfterUnzipCommand, string[5]);
    CopyString(headerTexts.AfterUnzipParameters, string[6]);
  }
  return true;
}

void Setup::ReadHeader() {
  uint32_t start = SfxConfig::HeaderStart();
  if (start == 0)
    return;
  uint32_t end = SfxConfig::ArchiveStart();
  if (end <= start || end - start > SfxLayout::HeaderWithCommandMaxSize)
    Failure::HeaderCorrupt();
  uint32_t length = end - start;
  if (process.SpannedFlag)
    VolumeSet::RequestDisk(1);
  uint8_t header[SfxLayout::HeaderWithCommandMaxSize];
  if (uint32_t(Host::Seek(process.ArchiveFile, start, Host::SeekFromStart)) != start ||
      uint32_t(Host::Read(process.ArchiveFile, header, length)) != length ||
      !SplitHeader(header, length, SfxConfig::Has(SFX_CAPTION)))
    Failure::HeaderCorrupt();
}

void Setup::Run() {
  RecordSignatures::Complete();
  Crc32::BuildTable();

  int file = Host::Open(process.ProgramPath, Host::OpenReadDenyWrite);
  if (file == Host::FileError)
    Failure::HeaderCorrupt();
  process.ArchiveFile = file;

  // The block itself is ordinary data; only its readers are volatile, so that the compiler
  // reads what the builder wrote instead of the values it sees in the source.
  if (uint32_t storedCrc = SfxConfig::StoredCrc())
    ImageCheck(SfxConfig::ArchiveStart(), storedCrc, const_cast<const uint8_t*>(SfxConfig::Marker()));

  process.SpannedFlag = SfxConfig::Has(SFX_SPANNED);
  process.ExeSegmentsFlag = SfxConfig::Has(SFX_EXE_SEGMENTS);

  inflater.Window = static_cast<uint8_t*>(Host::Allocate(WindowBlockSize));
  archiveInput.Buffer = static_cast<uint8_t*>(Host::Allocate(InputBufferSize));
  outputBuffer.Buffer = static_cast<uint8_t*>(Host::Allocate(OutputBufferSize));
  if (!inflater.Window || !archiveInput.Buffer || !outputBuffer.Buffer)
    Failure::HeaderCorrupt();

  MessageCatalog::Load();

  if (process.SpannedFlag)
    VolumeSet::RequestDisk(1);
  ReadHeader();
  if (!process.SpannedFlag && SfxConfig::EndRecordOffset() != 0)
    EndRecordCheck();
}

bool Setup::EntryPointCheck() {
  int file = Host::Open(process.ProgramPath, Host::OpenReadDenyNone);
  if (file == Host::FileError)
    return false;
  // The first 248 bytes of the headers hold the entry point in both forms.
  uint8_t headers[PeField::HeadersSize];
  bool equal = false;
  if (Host::Read(file, headers, PeLayout::DosHeaderSize) == int(PeLayout::DosHeaderSize)) {
    int32_t newHeader = int32_t(LittleEndian32(headers + PeLayout::NewHeaderOffset));
    equal = newHeader >= 0 && Host::Seek(file, newHeader, Host::SeekFromStart) == newHeader &&
            Host::Read(file, headers, PeField::HeadersSize) == int(PeField::HeadersSize) &&
            LittleEndian32(headers + PeField::AddressOfEntryPoint) == SfxConfig::EntryPointRva();
  }
  Host::Close(file);
  return equal;
}

namespace {
template <typename T>
void ReleaseBlock(T*& block) {
  if (block) {
    Host::Release(block);
    block = nullptr;
  }
}
}  // namespace

void Setup::TearDown() {
  ReleaseBlock(inflater.Window);
  ReleaseBlock(archiveInput.Buffer);
  ReleaseBlock(outputBuffer.Buffer);
  if (process.ArchiveFile != 0) {
    Host::Close(process.ArchiveFile);
    process.ArchiveFile = 0;
  }
  if (extractionRun.OutputFile != 0) {
    Host::Close(extractionRun.OutputFile);
    extractionRun.OutputFile = 0;
  }
}
