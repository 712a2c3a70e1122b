#include "runtime/part_set.h"

#include <cstring>

#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"
#include "runtime/sfx_config.h"

uint16_t PartSet::Current = 1;

namespace {

constexpr int MissingOrShortPart = 15;  // read error code

// Part n in ArchiveFile; a part that cannot be opened is named in the read error.
void OpenPart(uint16_t n) {
  char name[PathBufferSize + 8];
  PartSet::PartName(name, n);
  Host::Close(process.ArchiveFile);
  process.ArchiveFile = 0;
  PartSet::Current = n;
  const int file = Host::Open(name, Host::OpenReadDenyWrite);
  if (file == Host::FileError)
    PartSet::ReportReadError(MissingOrShortPart);
  process.ArchiveFile = file;
}

// Where the current part ends it must hold partSize bytes; then the next one is opened.
void NextPart() {
  if (Host::Seek(process.ArchiveFile, 0, Host::SeekFromEnd) != int64_t(SfxConfig::PartSize()))
    PartSet::ReportReadError(MissingOrShortPart);
  OpenPart(uint16_t(PartSet::Current + 1));
}

}  // namespace

void PartSet::ReportReadError(int code) {
  char name[PathBufferSize + 8];
  PartName(name, Current);
  char* text = process.MessageScratch;
  Host::Format(text, MessageScratchSize, MessageCatalog::Text(MsgReadError), name);
  const uint32_t length = uint32_t(strlen(text));
  Host::Format(text + length, MessageScratchSize - length, " <%d>", code);
  Failure::Report(text, Win32Error::InvalidData);
}

char* PartSet::CopyProgramPath(char* name) {
  char* dot = nullptr;
  char* p = name;
  for (const char* from = process.ProgramPath; (*p = *from) != 0; ++p, ++from)
    if (*p == '.')
      dot = p;
  return dot ? dot : p;
}

void PartSet::PartName(char* name, uint16_t n) {
  // A program that Windows runs is named with its extension: ".NNN" takes its place.
  char* extension = CopyProgramPath(name);
  if (n > 1)
    Host::Format(extension, 8, ".%03u", unsigned(n));
}

int PartSet::Read(void* buffer, uint32_t count) {
  int got = Host::Read(process.ArchiveFile, buffer, count);
  if (SfxConfig::PartSize() == 0)
    return got;
  while (got >= 0 && uint32_t(got) < count) {
    NextPart();
    const int more = Host::Read(process.ArchiveFile, static_cast<uint8_t*>(buffer) + got, count - uint32_t(got));
    if (more < 0)
      return more;
    got += more;
  }
  return got;
}

void PartSet::Skip(uint64_t count) {
  const uint32_t size = SfxConfig::PartSize();
  if (size == 0) {
    Host::Seek(process.ArchiveFile, int64_t(count), Host::SeekFromCurrent);
    return;
  }
  uint64_t at = uint64_t(Host::Seek(process.ArchiveFile, 0, Host::SeekFromCurrent)) + count;
  for (; at > size; at -= size)
    NextPart();
  Host::Seek(process.ArchiveFile, int64_t(at), Host::SeekFromStart);
}

void PartSet::Rewind() {
  if (Current != 1)
    OpenPart(1);
}
