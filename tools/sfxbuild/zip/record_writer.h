#pragma once
// Writes a ZIP archive the way the self-extractor walks it: local records back to back from
// the first byte (header, name, extra field, data, and the 16-byte data descriptor with its
// signature whenever flag bit 3 is set), then the central directory and the end record. Every
// offset written is absolute: the archive's first byte lands at `base` in the image. The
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
  LocalHeader header;
  std::string name;
  Bytes extra;
};

struct CentralRecord {
  CentralHeader header;  // localHeaderOffset is filled in by the writer
  std::string name;
  Bytes extra;
  Bytes comment;
};

// Sizes of the fixed parts with their signatures, and of a data descriptor.
constexpr uint32_t LocalRecordSize = 4 + sizeof(LocalHeader);
constexpr uint32_t CentralRecordSize = 4 + sizeof(CentralHeader);
constexpr uint32_t EndRecordSize = 4 + sizeof(EndRecord);
constexpr uint32_t DescriptorSize = 16;
constexpr uint32_t ShortDescriptorSize = 12;  // written by some tools without the signature

extern const uint8_t LocalSignature[4], CentralSignature[4], EndSignature[4], DescriptorSignature[4];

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

  // Appends a local record whose header carries the sizes and CRC given in it, then the
  // entry's data, then the descriptor when bit 3 is set; records the central entry for it.
  void AddEntry(const LocalRecord& local, const uint8_t* data, size_t size, CentralRecord central);

  // Appends the central directory and the end record. Throws BuildError when an offset would
  // not fit in 32 bits or there are more entries than the end record can count.
  void Finish(const Bytes& comment);

  uint64_t Size() const { return size_; }  // bytes written so far
  uint64_t EndRecordOffset() const { return endRecordOffset_; }   // absolute
  uint64_t TotalUncompressed() const { return totalUncompressed_; }
  bool AnyEncrypted() const { return anyEncrypted_; }
  size_t EntryCount() const { return central_.size(); }
  std::vector<std::string> EntryNames() const;
  std::vector<bool> EntryUtf8Flags() const;  // flag bit 11 of each entry: its name is UTF-8

 private:
  uint32_t Absolute(uint64_t offset) const;
  void Put(const void* data, size_t size);
  void PutU32(uint32_t value);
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
