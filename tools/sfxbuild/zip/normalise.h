#pragma once
// Takes an existing ZIP archive into the self-extractor. The stub reads sizes and CRCs only
// from the local headers (and their ZIP64 fields) and skips the data descriptor whole, with
// its signature, while a streaming zip tool leaves the local fields at zero (flag bit 3) and
// may write descriptors without their signature. So every entry is written again with the
// central directory's CRC and sizes in its local header (bit 3 kept: the password check byte
// depends on it) and every descriptor with its signature. ZIP64 archives are read (the ZIP64
// end record and locator, the ZIP64 fields of central and local headers, 64-bit descriptors),
// and the writer uses ZIP64 again only where a value needs it. Archives that cannot be taken
// over safely are refused with BuildError: split sets, entries out of order or overlapping,
// local records that disagree with the central directory, ZIP64 markers without their values,
// and entries the self-extractor cannot unpack.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/sfxbuild/base/byte_io.h"
#include "tools/sfxbuild/zip/record_writer.h"

struct NormaliseReport {
  size_t entries = 0;
  size_t headersFilledIn = 0;      // local headers that received the central CRC and sizes
  size_t descriptorsWidened = 0;   // 12-byte descriptors given their signature
  uint64_t bytesDropped = 0;       // bytes before, between or behind the records
  size_t namesMarkedUtf8 = 0;      // UTF-8 names from Unix tools given flag bit 11
};

// True when the bytes look like a ZIP archive rather than a file to be zipped.
bool LooksLikeZip(const Bytes& bytes);

// The end of the central directory in 64 bits: from the end record, or from the ZIP64 end
// record that its locator points at.
struct DirectoryEnd {
  uint64_t entries, entriesOnDisk, size, offset;
  uint32_t thisDisk, directoryDisk;
  uint64_t directoryEnd;  // where the directory ends in the input: the (ZIP64) end record
  bool zip64 = false;
  bool countUnknown = false;  // the end record marks its count, and no ZIP64 record gives it
};

// The directory's end as the end record at endAt gives it; BuildError when it is damaged.
DirectoryEnd ReadDirectoryEnd(const Bytes& input, uint64_t endAt);

// Where the end record starts: the last "PK\5\6" whose comment fits in the file, within the
// reach of the longest comment. BuildError when there is none.
uint64_t FindEndRecord(const Bytes& input);

NormaliseReport NormaliseArchive(const Bytes& input, ZipRecordWriter& writer);
