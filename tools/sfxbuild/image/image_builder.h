#pragma once
// Assembles a self-extractor from a copy of the stub: the SfxConfig fields behind the marker,
// the payload (the header strings and the archive) behind the stub's last section, and the CRC
// of the protected range, computed last over the finished bytes. Only the bytes in front of
// the archive are held in memory; the archive goes to the file as it is written.
//
//   0 .. e_lfanew+247      DOS and PE headers (CheckSum 0; e_lfanew+263 in a PE32+ image)
//   e_lfanew+248 ..        section table (e_lfanew+264 in a PE32+ image)
//   ...                    the stub's sections, SfxConfig filled in
//   headerStart ..         five NUL-terminated header strings (and the command, when there is one)
//   archiveStart ..        the ZIP archive, every offset in it absolute
//   endRecordOffset ..     its end record and comment
//
// The payload is file data that no section covers, so Windows never maps it: a payload of a
// gigabyte claims no address space, a truncated file still loads and reaches the stub's own
// checks, and a signer puts its certificate behind it. The stub finds everything through
// SfxConfig and never reads the section table. With payloadSection the payload is the raw data
// of a last section `_torvex_` instead (readable initialised data; NumberOfSections and
// SizeOfImage raised), zero-filled to the file alignment, as images were made before.
#include <functional>
#include <string>
#include <vector>

#include "tools/sfxbuild/base/byte_io.h"
#include "tools/sfxbuild/base/output_file.h"
#include "tools/sfxbuild/image/config_block.h"
#include "tools/sfxbuild/image/header_strings.h"
#include "tools/sfxbuild/image/stub_resources.h"
#include "tools/sfxbuild/zip/record_writer.h"

struct ImageSettings {
  HeaderContents header;
  RunCommandTexts run;          // opened after unzipping; none when the command is empty
  uint32_t optionFlags = 0;     // SFX_PASSWORD is added when an entry is encrypted
  bool protect = true;          // false: storedCrc 0, no image check
  bool complete = true;         // false: completeMark 0
  bool payloadSection = false;  // the payload in a section `_torvex_` of its own
  uint64_t partSize = 0;        // the image is cut into parts of this size afterwards (parts.h),
                                // so it may pass 4 GiB; 0: one file
  StubResourceSettings resources;  // version, icon and execution level written into the stub
};

struct ImageSummary {
  uint64_t headerStart = 0, archiveStart = 0, endRecordOffset = 0, size = 0;
  uint32_t optionFlags = 0, storedCrc = 0;
  uint64_t totalUncompressed = 0;
  size_t entries = 0;
  std::vector<std::string> names;  // of the entries, in archive order
  std::vector<bool> utf8Names;     // which of them are UTF-8 (flag bit 11)
};

constexpr uint32_t SectionCharacteristics = 0x40000040;  // initialised data, readable
constexpr uint16_t CompleteMarkValue = 0xFFFF;
// Windows runs no program file of 4 GiB or more.
constexpr uint64_t LargestImage = 0xFFFFFFFF;

// Throws BuildError when the stub cannot be built on: not a GUI program of either kind, headers,
// sections or data directories that claim bytes beyond it or overlap, no room for a section, no
// single configuration block, already built. BuildImage makes the same checks; a caller makes
// them first to refuse a stub before anything is read or written.
void CheckStub(const Bytes& stub, bool payloadSection);

// Writes the image into `out`, which must be empty: room for the stub and the header first,
// then the archive as fillArchive writes its entries into the writer (whose base is
// archiveStart) and finishes it, then the zero fill; last the stub with its section table and
// configuration block filled in, and the CRC over them, in front.
void BuildImage(Bytes stub, const ImageSettings& settings, const std::function<void(ZipRecordWriter&)>& fillArchive,
                OutputFile& out, ImageSummary& summary);
