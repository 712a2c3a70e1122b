/*
 * Builds a whole archive in memory in bytes_ with 32-bit fields only: local records back to back,
 * then in Finish the central directory and end record. Absolute turns an archive offset into an
 * image offset and throws once it passes 4 GiB; it is called after each record, so every later
 * offset is known to fit. The caller fills each local header's CRC and sizes, and the descriptor
 * repeats them.
 */
#include "tools/sfxbuild/zip_record_writer.h"

#include <cstring>

#include "tools/sfxbuild/build_error.h"

// The signatures are kept as the bytes that appear in the file and are appended as they are.
const uint8_t LocalSignature[4] = {'P', 'K', 3, 4};
const uint8_t CentralSignature[4] = {'P', 'K', 1, 2};
const uint8_t EndSignature[4] = {'P', 'K', 5, 6};
const uint8_t DescriptorSignature[4] = {'P', 'K', 7, 8};

namespace {

void Append(Bytes& out, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}

void AppendU32(Bytes& out, uint32_t value) {
  uint8_t field[4];
  PutU32(field, value);
  Append(out, field, 4);
}

}  // namespace

// Example: base 0xFFFFFF00 and offset 0x100 give 0x100000000, one past UINT32_MAX, and throw.
uint32_t ZipRecordWriter::Absolute(uint64_t offset) const {
  uint64_t absolute = base_ + offset;
  if (absolute > UINT32_MAX) throw BuildError("the archive passes the 4 GiB that ZIP offsets can address");
  return uint32_t(absolute);
}

void ZipRecordWriter::AddEntry(const LocalRecord& local, const uint8_t* data, size_t size, CentralRecord central) {
  if (local.name.size() > UINT16_MAX || local.extra.size() > UINT16_MAX)
    throw BuildError("the name or extra field of '" + local.name + "' is too long for a ZIP header");
  // Taken before the header is appended, so it is the header's own offset.
  central.header.localHeaderOffset = Absolute(bytes_.size());
  LocalHeader header = local.header;
  header.nameLength = uint16_t(local.name.size());
  header.extraLength = uint16_t(local.extra.size());
  Append(bytes_, LocalSignature, 4);
  Append(bytes_, &header, sizeof header);
  Append(bytes_, local.name.data(), local.name.size());
  Append(bytes_, local.extra.data(), local.extra.size());
  Append(bytes_, data, size);
  // The descriptor copies the header's CRC and sizes and always carries its signature.
  if (header.flags & ZipFlagDescriptor) {
    Append(bytes_, DescriptorSignature, 4);
    AppendU32(bytes_, header.crc);
    AppendU32(bytes_, header.compressedSize);
    AppendU32(bytes_, header.uncompressedSize);
  }
  Absolute(bytes_.size());  // the next record's offset must fit too
  // Sums the 32-bit uncompressed sizes taken from the local headers.
  totalUncompressed_ += header.uncompressedSize;
  anyEncrypted_ |= (header.flags & ZipFlagEncrypted) != 0;
  central_.push_back(std::move(central));
}

void ZipRecordWriter::Finish(const Bytes& comment) {
  // The entry count must fit the 16-bit fields of the end record.
  if (central_.size() > UINT16_MAX) throw BuildError("more than 65535 entries need ZIP64, which is not supported");
  if (comment.size() > UINT16_MAX) throw BuildError("the archive comment is too long");
  uint64_t directoryStart = bytes_.size();
  for (CentralRecord& record : central_) {
    if (record.name.size() > UINT16_MAX || record.extra.size() > UINT16_MAX || record.comment.size() > UINT16_MAX)
      throw BuildError("a central directory entry of '" + record.name + "' is too long for a ZIP header");
    CentralHeader header = record.header;
    header.nameLength = uint16_t(record.name.size());
    header.extraLength = uint16_t(record.extra.size());
    header.commentLength = uint16_t(record.comment.size());
    Append(bytes_, CentralSignature, 4);
    Append(bytes_, &header, sizeof header);
    Append(bytes_, record.name.data(), record.name.size());
    Append(bytes_, record.extra.data(), record.extra.size());
    Append(bytes_, record.comment.data(), record.comment.size());
  }
  EndRecord end{};
  end.entriesOnDisk = end.totalEntries = uint16_t(central_.size());
  end.directorySize = uint32_t(bytes_.size() - directoryStart);
  end.directoryOffset = Absolute(directoryStart);
  end.commentLength = uint16_t(comment.size());
  // The end record's absolute offset, taken just before it is appended.
  endRecordOffset_ = Absolute(bytes_.size());
  Append(bytes_, EndSignature, 4);
  Append(bytes_, &end, sizeof end);
  Append(bytes_, comment.data(), comment.size());
  // A check only: the offset just past the last byte must still fit in 32 bits.
  Absolute(bytes_.size());  // the image ends within reach of 32-bit offsets
}

std::vector<std::string> ZipRecordWriter::EntryNames() const {
  std::vector<std::string> names;
  for (const CentralRecord& record : central_) names.push_back(record.name);
  return names;
}
