#pragma once
// Reads a built self-extractor back the way the stub does, for `info` and `verify`: the
// configuration block found by its marker, the header strings, and the local records walked
// one after the other from archiveStart.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/zip_records.h"
#include "tools/sfxbuild/base/byte_io.h"
#include "tools/sfxbuild/image/config_block.h"

struct ImageConfig {
  uint64_t blockOffset;
  uint32_t storedCrc, archiveStart, headerStart;
  int32_t endRecordOffset;
  uint32_t totalUncompressed, optionFlags;
  uint16_t completeMark;
  uint32_t entryPointRva;
};

// The block at the first marker in the file; nothing when there is none or it is cut off.
std::optional<ImageConfig> ReadImageConfig(const Bytes& image);

struct WalkedEntry {
  uint64_t offset;      // of the local header's signature
  LocalHeader header;
  std::string name;
  uint64_t dataOffset;
};

struct RecordWalk {
  std::vector<WalkedEntry> entries;
  size_t centralEntries = 0;
  std::string problem;  // empty when the walk reached the end record (or, spanned, the directory)
};

// The stub's walk: local records (name, extra field, compressedSize bytes of data, 16 bytes of
// descriptor when bit 3 is set; a folder's data only when its uncompressedSize is 0), central
// entries stepped over, the end record ends it.
RecordWalk WalkRecords(const Bytes& image, uint64_t archiveStart, bool spanned);
