#pragma once
// The fixed parts of the ZIP records the walker reads, behind their four-byte signatures.
// All fields little-endian; both targets are little-endian x86, so the records are read
// straight into these packed structs.
#include <cstdint>

#pragma pack(push, 1)

// Local file header, offsets 4..29 (then the name and the extra field).
struct LocalHeader {
  uint16_t versionNeeded;     //  4
  uint16_t flags;             //  6  bit 0 encrypted, bit 3 data descriptor follows
  uint16_t method;            //  8  0 stored, 8 deflated
  uint16_t modTime;           // 10  DOS time; high byte is the check byte when bit 3 is set
  uint16_t modDate;           // 12  DOS date
  uint32_t crc;               // 14  high byte is the check byte when bit 3 is clear
  uint32_t compressedSize;    // 18  also the archive input's count of unread data bytes
  uint32_t uncompressedSize;  // 22
  uint16_t nameLength;        // 26
  uint16_t extraLength;       // 28
};
static_assert(sizeof(LocalHeader) == 26, "local header block is 26 bytes");

// Central directory file header, offsets 4..45 (then name, extra field and comment).
struct CentralHeader {
  uint16_t versionMadeBy;
  uint16_t versionNeeded;
  uint16_t flags;
  uint16_t method;
  uint16_t modTime;
  uint16_t modDate;
  uint32_t crc;
  uint32_t compressedSize;
  uint32_t uncompressedSize;
  uint16_t nameLength;        // 28
  uint16_t extraLength;       // 30
  uint16_t commentLength;     // 32
  uint16_t diskNumberStart;
  uint16_t internalAttributes;
  uint32_t externalAttributes;
  uint32_t localHeaderOffset;
};
static_assert(sizeof(CentralHeader) == 42, "central header block is 42 bytes");

// End of central directory record, offsets 4..21 (then the comment).
struct EndRecord {
  uint16_t thisDisk;
  uint16_t directoryDisk;
  uint16_t entriesOnDisk;
  uint16_t totalEntries;
  uint32_t directorySize;
  uint32_t directoryOffset;
  uint16_t commentLength;     // 20
};
static_assert(sizeof(EndRecord) == 18, "end record block is 18 bytes");

#pragma pack(pop)

constexpr uint16_t ZipFlagEncrypted = 0x0001;
constexpr uint16_t ZipFlagDescriptor = 0x0008;
constexpr uint16_t ZipFlagUtf8 = 0x0800;  // the name (and comment) are UTF-8
// A stored name's longest, in bytes: never more characters than a composed path can hold.
constexpr uint32_t MaxNameLength = 32760;
// The Info-ZIP Unicode Path extra field: version 1, the CRC-32 of the stored name, the name in
// UTF-8. It stands for the stored name while that CRC matches.
constexpr uint16_t UnicodePathFieldId = 0x7075;
