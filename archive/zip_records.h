#pragma once
// The fixed parts of the ZIP records the walker reads, behind their four-byte signatures.
// All fields little-endian; both targets are little-endian x86, so the records are read
// straight into these packed structs.
#include <cstdint>

#pragma pack(push, 1)

// Local file header, offsets 4..29 (then the name and the extra field). A size of 0xFFFFFFFF
// (Zip64Marker) stands for a 64-bit size in the ZIP64 extra field (Zip64ExtraId):
//
//   id 0x0001 (2)  size (2)  then, in this order, only the values whose 32-bit field is the
//                            marker: uncompressed size (8), compressed size (8), local header
//                            offset (8), disk (4); a local header carries both sizes
//
// The data descriptor of an entry with that extra field holds 64-bit sizes: 24 bytes with its
// signature instead of 16.
struct LocalHeader {
  uint16_t versionNeeded;     //  4
  uint16_t flags;             //  6  bit 0 encrypted, bit 3 data descriptor follows
  uint16_t method;            //  8  0 stored, 8 deflated
  uint16_t modTime;           // 10  DOS time; high byte is the check byte when bit 3 is set
  uint16_t modDate;           // 12  DOS date
  uint32_t crc;               // 14  high byte is the check byte when bit 3 is clear
  uint32_t compressedSize;    // 18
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

// The records' signatures, "PK" and two bytes, as the little-endian numbers they read as. The
// stub itself never holds one whole (record_signatures.h makes its copies at run time).
constexpr uint32_t LocalSignature = 0x04034B50;          // "PK\3\4"
constexpr uint32_t CentralSignature = 0x02014B50;        // "PK\1\2"
constexpr uint32_t EndSignature = 0x06054B50;            // "PK\5\6"
constexpr uint32_t DescriptorSignature = 0x08074B50;     // "PK\7\8", also a spanned set's first bytes
constexpr uint32_t SingleSegmentSignature = 0x30304B50;  // "PK00", a spanned set that fits on one disk
constexpr uint32_t Zip64EndSignature = 0x06064B50;       // "PK\6\6"
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;   // "PK\6\7"

// Sizes of the fixed parts with their signatures, and of the blocks around an entry's data.
constexpr uint32_t LocalRecordSize = 4 + sizeof(LocalHeader);
constexpr uint32_t CentralRecordSize = 4 + sizeof(CentralHeader);
constexpr uint32_t EndRecordSize = 4 + sizeof(EndRecord);
constexpr uint32_t DescriptorSize = 16;       // signature, CRC-32, both sizes
constexpr uint32_t Zip64DescriptorSize = 24;  // the same with 64-bit sizes (ZIP64 entries)
constexpr uint32_t ShortDescriptorSize = 12;  // the same without the signature, as some tools write it
constexpr uint32_t EncryptionHeaderSize = 12; // in front of an encrypted entry's data

// Compression methods.
constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;
constexpr uint16_t MethodAes = 99;  // AE-1 and AE-2: the real method is in an extra field

constexpr uint16_t ZipFlagEncrypted = 0x0001;
constexpr uint16_t ZipFlagDescriptor = 0x0008;
constexpr uint16_t ZipFlagStrongEncryption = 0x0040;  // not read by the stub, refused by the builder
constexpr uint16_t ZipFlagUtf8 = 0x0800;  // the name (and comment) are UTF-8
constexpr uint16_t ZipFlagMaskedDirectory = 0x2000;   // likewise

// "Version needed to extract": 1.0 for stored data, 2.0 for deflated or encrypted data, 4.5 with
// ZIP64 records. The
// high byte of "version made by" names the system whose attributes the central header's
// external attributes hold: on Unix, the mode in their high 16 bits; their low byte is always
// the MS-DOS attributes, where a folder has the directory bit.
constexpr uint16_t VersionStored = 10;
constexpr uint16_t VersionDeflatedOrEncrypted = 20;
constexpr uint16_t VersionZip64 = 45;  // an entry or archive with ZIP64 records
constexpr uint16_t MadeOnUnix = 3;
constexpr uint32_t DosFolderAttribute = 0x10;
// A stored name's longest, in bytes: never more characters than a composed path can hold.
constexpr uint32_t MaxNameLength = 32760;
// The Info-ZIP Unicode Path extra field: version 1, the CRC-32 of the stored name, the name in
// UTF-8. It stands for the stored name while that CRC matches.
constexpr uint16_t UnicodePathFieldId = 0x7075;

// ZIP64: a 32-bit size or offset of Zip64Marker (a 16-bit count or disk of Zip64CountMarker)
// stands for a value in the ZIP64 extra field (Zip64ExtraId) or, for the directory's counts,
// size and offset, in the ZIP64 end record.
constexpr uint32_t Zip64Marker = 0xFFFFFFFF;
constexpr uint16_t Zip64CountMarker = 0xFFFF;
constexpr uint16_t Zip64ExtraId = 0x0001;

// The ZIP64 end of central directory record, "PK\x06\x06", then the 8-byte size of what follows
// that field (44 bytes and any extensible data), and its locator, "PK\x06\x07", then 16 bytes.
// Both stand between the central directory and the end record; the stub's walk ends at the
// first, the builder reads both.
constexpr uint32_t Zip64EndRecordSize = 56;              // with its signature, no extensible data
constexpr uint32_t Zip64LocatorRecordSize = 4 + 16;      // with its signature
