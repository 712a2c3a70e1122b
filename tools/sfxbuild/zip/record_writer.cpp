/*
 * Streams local records to the output through a 1 MiB buffer and keeps only the central entries in
 * memory until Finish writes the directory and end records. AddEntry derives the local and
 * descriptor sizes from the data length and the given uncompressed size, picking 32- or 64-bit
 * forms per entry, and fills the central record with the absolute offset of the header it writes.
 * Finish widens each central entry only for the values over the limit, adds the ZIP64 end record
 * and locator when the directory needs them, and flushes. Every offset passes through Absolute, so
 * base_ shifts the whole archive.
 */
#include "tools/sfxbuild/zip/record_writer.h"

#include <algorithm>
#include <cstring>

#include "tools/sfxbuild/base/build_error.h"
#include "tools/sfxbuild/base/progress_line.h"


namespace {

// Pieces are gathered up to this size before a write; a piece this large or larger goes straight
// to the file once the gathered bytes are flushed.
constexpr size_t BufferSize = 1 << 20;

}  // namespace

// The field is the header ID, a 16-bit length of 8 per value, then each value little-endian; two
// values give 4 + 16 = 20 bytes with length 16.
Bytes Zip64Field(const std::vector<uint64_t>& values) {
  Bytes field(4 + 8 * values.size());
  PutU16(&field[0], Zip64ExtraId);
  PutU16(&field[2], uint16_t(8 * values.size()));
  for (size_t i = 0; i < values.size(); ++i)
    for (int b = 0; b < 8; ++b) field[4 + 8 * i + b] = uint8_t(values[i] >> (8 * b));
  return field;
}

// Keeps each block whose ID is not the ZIP64 one, so a field taken from the input is never doubled
// when the writer adds its own. A block whose stated length runs past the end is cut there, which
// also ends the walk.
Bytes WithoutZip64Field(const Bytes& extra) {
  Bytes kept;
  for (size_t at = 0; at < extra.size();) {
    if (at + 4 > extra.size()) {  // a tail too short for a block header is kept as it is
      kept.insert(kept.end(), extra.begin() + at, extra.end());
      break;
    }
    size_t end = std::min(extra.size(), at + 4 + GetU16(&extra[at + 2]));
    if (GetU16(&extra[at]) != Zip64ExtraId) kept.insert(kept.end(), extra.begin() + at, extra.begin() + end);
    at = end;
  }
  return kept;
}

// size_ counts every byte handed over, buffered or not, so it is the offset of the next byte even
// before a flush. Flushing first whenever the piece would overflow the buffer keeps the output in
// order when a large piece bypasses it.
void ZipRecordWriter::Put(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_ += size;
  if (buffer_.size() + size > BufferSize) Flush();
  if (size >= BufferSize) {
    out_.Write(bytes, size);
  } else {
    buffer_.reserve(BufferSize);
    buffer_.insert(buffer_.end(), bytes, bytes + size);
  }
}

void ZipRecordWriter::Flush() {
  out_.Write(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void ZipRecordWriter::PutU32(uint32_t value) {
  uint8_t field[4];
  ::PutU32(field, value);
  Put(field, 4);
}

void ZipRecordWriter::PutU64(uint64_t value) {
  // Low word first, giving the little-endian order of a 64-bit field.
  PutU32(uint32_t(value));
  PutU32(uint32_t(value >> 32));
}

void ZipRecordWriter::ExpectTotals(uint64_t entries, uint64_t uncompressedBytes) {
  if (progress_) progress_->SetTotals(entries, uncompressedBytes);
}

void ZipRecordWriter::ShowProgress() {
  if (progress_) progress_->Advance(0, 0);
}

void ZipRecordWriter::AddEntry(const LocalRecord& local, const uint8_t* data, size_t size, CentralRecord central) {
  LocalHeader header = local.header;
  Bytes extra = WithoutZip64Field(local.extra);
  // Either size reaching the marker switches the local header to ZIP64: both sizes become the
  // marker and the extra field carries uncompressed then compressed. A 5 GiB entry with bit 3 thus
  // also gets a 24-byte descriptor.
  bool zip64 = size >= Zip64Marker || local.uncompressedSize >= Zip64Marker;
  if (zip64) {
    Bytes field = Zip64Field({local.uncompressedSize, uint64_t(size)});
    extra.insert(extra.begin(), field.begin(), field.end());
    header.compressedSize = header.uncompressedSize = Zip64Marker;
    header.versionNeeded = std::max(header.versionNeeded, VersionZip64);
  } else {
    header.compressedSize = uint32_t(size);
    header.uncompressedSize = uint32_t(local.uncompressedSize);
  }
  if (local.name.size() > UINT16_MAX || extra.size() > UINT16_MAX)
    throw BuildError("the name or extra field of '" + local.name + "' is too long for a ZIP header");
  // Taken before any byte of the header is written, so it is the header's own absolute offset; the
  // central sizes are kept full width and narrowed only in Finish.
  central.localHeaderOffset = Absolute(size_);
  central.compressedSize = size;
  central.uncompressedSize = local.uncompressedSize;
  // Copied from the local header, so the two CRCs always agree.
  central.header.crc = header.crc;
  central.header.versionNeeded = std::max(central.header.versionNeeded, header.versionNeeded);
  bool descriptor = (header.flags & ZipFlagDescriptor) != 0;
  header.nameLength = uint16_t(local.name.size());
  header.extraLength = uint16_t(extra.size());
  PutU32(LocalSignature);
  Put(&header, sizeof header);
  Put(local.name.data(), local.name.size());
  Put(extra.data(), extra.size());
  Put(data, size);
  // The descriptor always carries its signature, and its sizes are 64-bit exactly when the local
  // header went to ZIP64.
  if (descriptor) {
    PutU32(DescriptorSignature);
    PutU32(header.crc);
    if (zip64) {
      PutU64(size);
      PutU64(local.uncompressedSize);
    } else {
      PutU32(header.compressedSize);
      PutU32(header.uncompressedSize);
    }
  }
  totalUncompressed_ += local.uncompressedSize;
  anyEncrypted_ |= (header.flags & ZipFlagEncrypted) != 0;
  central_.push_back(std::move(central));
  if (progress_) progress_->Advance(1, local.uncompressedSize);
}

void ZipRecordWriter::Finish(const Bytes& comment) {
  if (comment.size() > UINT16_MAX) throw BuildError("the archive comment is too long");
  // Finish must follow the last AddEntry: the directory starts at the current end.
  uint64_t directoryStart = size_;
  for (CentralRecord& record : central_) {
    CentralHeader header = record.header;
    // Only the values that do not fit go into the ZIP64 field, in the order the format gives.
    std::vector<uint64_t> wide;
    // Example: an entry of 5 GiB at offset 1 MiB gets both sizes as the marker, wide = {5 GiB, 5
    // GiB}, and its real offset in the header.
    header.uncompressedSize = uint32_t(std::min<uint64_t>(record.uncompressedSize, Zip64Marker));
    if (record.uncompressedSize >= Zip64Marker) wide.push_back(record.uncompressedSize);
    header.compressedSize = uint32_t(std::min<uint64_t>(record.compressedSize, Zip64Marker));
    if (record.compressedSize >= Zip64Marker) wide.push_back(record.compressedSize);
    header.localHeaderOffset = uint32_t(std::min<uint64_t>(record.localHeaderOffset, Zip64Marker));
    if (record.localHeaderOffset >= Zip64Marker) wide.push_back(record.localHeaderOffset);
    Bytes extra = WithoutZip64Field(record.extra);
    if (!wide.empty()) {
      Bytes field = Zip64Field(wide);
      extra.insert(extra.begin(), field.begin(), field.end());
      header.versionNeeded = std::max(header.versionNeeded, VersionZip64);
    }
    if (record.name.size() > UINT16_MAX || extra.size() > UINT16_MAX || record.comment.size() > UINT16_MAX)
      throw BuildError("a central directory entry of '" + record.name + "' is too long for a ZIP header");
    header.nameLength = uint16_t(record.name.size());
    header.extraLength = uint16_t(extra.size());
    header.commentLength = uint16_t(record.comment.size());
    PutU32(CentralSignature);
    Put(&header, sizeof header);
    Put(record.name.data(), record.name.size());
    Put(extra.data(), extra.size());
    Put(record.comment.data(), record.comment.size());
  }
  uint64_t directorySize = size_ - directoryStart;
  uint64_t count = central_.size();
  // A count of exactly 0xFFFF already needs ZIP64, since that is the value the 16-bit end fields
  // are clamped to below; the start compared is absolute, so base_ counts.
  bool zip64 = count >= 0xFFFF || Absolute(directoryStart) >= Zip64Marker || directorySize >= Zip64Marker;
  if (zip64) {
    // The locator points at this absolute offset, taken before the ZIP64 end record is written.
    uint64_t zip64End = Absolute(size_);
    PutU32(Zip64EndSignature);
    PutU64(Zip64EndRecordSize - 12);  // what follows this field
    uint8_t versions[4];
    PutU16(versions, MadeOnUnix << 8 | VersionZip64);
    PutU16(versions + 2, VersionZip64);
    Put(versions, 4);
    PutU32(0);  // this disk
    PutU32(0);  // the disk where the directory starts
    // Entries on this disk and in all are equal because the archive is one disk.
    PutU64(count);
    PutU64(count);
    PutU64(directorySize);
    PutU64(Absolute(directoryStart));
    PutU32(Zip64LocatorSignature);
    PutU32(0);  // the disk of the ZIP64 end record
    PutU64(zip64End);
    PutU32(1);  // disks in all
  }
  EndRecord end{};
  // Values that do not fit are clamped to their markers, which send readers to the ZIP64 record
  // written above.
  end.entriesOnDisk = end.totalEntries = uint16_t(std::min<uint64_t>(count, 0xFFFF));
  end.directorySize = uint32_t(std::min<uint64_t>(directorySize, Zip64Marker));
  end.directoryOffset = uint32_t(std::min<uint64_t>(Absolute(directoryStart), Zip64Marker));
  end.commentLength = uint16_t(comment.size());
  endRecordOffset_ = Absolute(size_);
  PutU32(EndSignature);
  Put(&end, sizeof end);
  Put(comment.data(), comment.size());
  // Sends whatever is still gathered in the buffer.
  Flush();
}

// One flag per entry in AddEntry order, the same order as EntryNames.
std::vector<bool> ZipRecordWriter::EntryUtf8Flags() const {
  std::vector<bool> flags;
  for (const CentralRecord& record : central_) flags.push_back((record.header.flags & ZipFlagUtf8) != 0);
  return flags;
}

std::vector<std::string> ZipRecordWriter::EntryNames() const {
  std::vector<std::string> names;
  for (const CentralRecord& record : central_) names.push_back(record.name);
  return names;
}
