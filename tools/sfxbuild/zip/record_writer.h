#pragma once
// Writes a ZIP archive the way the self-extractor walks it: local records back to back from
// the first byte (header, name, extra field, data, and the data descriptor with its signature
// whenever flag bit 3 is set), then the central directory and the end record. Every offset
// written is absolute: the archive's first byte lands at `base` in the image.
//
// ZIP64 records are written only where a value needs them: an entry of 4 GiB or more gets
// both local sizes as 0xFFFFFFFF and the ZIP64 extra field with the two 64-bit sizes (and a
// 24-byte descriptor); a central entry gets the field for the sizes and offset that do not fit
// in 32 bits; more than 65535 entries, or a directory that starts or ends beyond 4 GiB, add
// the ZIP64 end record and its locator in front of the end record. The
// records go to the output file as they come, small pieces through a buffer of 1 MiB, entry
// data of that size or more at once; only the central directory entries are held until
// Finish, which writes out everything.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/zip_records.h"
#include "tools/sfxbuild/base/byte_io.h"
#include "tools/sfxbuild/base/output_file.h"

// The fixed part of a record plus what follows it.
struct LocalRecord {
  LocalHeader header;            // the writer fills in both sizes
  std::string name;
  Bytes extra;                   // without a ZIP64 field: the writer adds one where needed
  uint64_t uncompressedSize = 0;
};

struct CentralRecord {
  CentralHeader header;  // the sizes and localHeaderOffset are filled in by the writer
  std::string name;
  Bytes extra;           // without a ZIP64 field
  Bytes comment;
  uint64_t compressedSize = 0, uncompressedSize = 0, localHeaderOffset = 0;  // set by the writer
};

// The ZIP64 extra field with the values given, in their order; and an extra field without its
// ZIP64 field.
Bytes Zip64Field(const std::vector<uint64_t>& values);
Bytes WithoutZip64Field(const Bytes& extra);

class ProgressLine;

class ZipRecordWriter {
 public:
  // Appends to `out`, whose next byte is the archive's first, at offset `base` of the image.
  ZipRecordWriter(uint64_t base, OutputFile& out) : base_(base), out_(out) {}

  // Entries written are counted on `progress` (may be null), out of the totals the caller
  // expects.
  void ReportTo(ProgressLine* progress) { progress_ = progress; }
  void ExpectTotals(uint64_t entries, uint64_t uncompressedBytes);
  // Redraws the progress line (its rate and time left) while the next entry is not ready.
  void ShowProgress();

  // Appends a local record whose header carries the CRC given in it and the sizes (size, the
  // length of data, and local.uncompressedSize), then the entry's data, then the descriptor
  // when bit 3 is set; records the central entry for it.
  void AddEntry(const LocalRecord& local, const uint8_t* data, size_t size, CentralRecord central);

  // Appends the central directory, the ZIP64 end record and locator where needed, and the
  // end record.
  void Finish(const Bytes& comment);

  uint64_t Size() const { return size_; }  // bytes written so far
  uint64_t EndRecordOffset() const { return endRecordOffset_; }   // absolute
  uint64_t TotalUncompressed() const { return totalUncompressed_; }
  bool AnyEncrypted() const { return anyEncrypted_; }
  size_t EntryCount() const { return central_.size(); }
  std::vector<std::string> EntryNames() const;
  std::vector<bool> EntryUtf8Flags() const;  // flag bit 11 of each entry: its name is UTF-8

 private:
  uint64_t Absolute(uint64_t offset) const { return base_ + offset; }
  void Put(const void* data, size_t size);
  void PutU32(uint32_t value);
  void PutU64(uint64_t value);
  void Flush();

  uint64_t base_;
  OutputFile& out_;
  Bytes buffer_;
  uint64_t size_ = 0;
  ProgressLine* progress_ = nullptr;
  std::vector<CentralRecord> central_;
  uint64_t endRecordOffset_ = 0;
  uint64_t totalUncompressed_ = 0;
  bool anyEncrypted_ = false;
};
