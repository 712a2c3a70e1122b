#include "tools/sfxbuild/zip/record_writer.h"

#include <cstring>

#include "tools/sfxbuild/base/build_error.h"
#include "tools/sfxbuild/base/progress_line.h"

const uint8_t LocalSignature[4] = {'P', 'K', 3, 4};
const uint8_t CentralSignature[4] = {'P', 'K', 1, 2};
const uint8_t EndSignature[4] = {'P', 'K', 5, 6};
const uint8_t DescriptorSignature[4] = {'P', 'K', 7, 8};

namespace {

constexpr size_t BufferSize = 1 << 20;

}  // namespace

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

void ZipRecordWriter::ExpectTotals(uint64_t entries, uint64_t uncompressedBytes) {
  if (progress_) progress_->SetTotals(entries, uncompressedBytes);
}

void ZipRecordWriter::ShowProgress() {
  if (progress_) progress_->Advance(0, 0);
}

uint32_t ZipRecordWriter::Absolute(uint64_t offset) const {
  uint64_t absolute = base_ + offset;
  if (absolute > UINT32_MAX) throw BuildError("the archive passes the 4 GiB that ZIP offsets can address");
  return uint32_t(absolute);
}

void ZipRecordWriter::AddEntry(const LocalRecord& local, const uint8_t* data, size_t size, CentralRecord central) {
  if (local.name.size() > UINT16_MAX || local.extra.size() > UINT16_MAX)
    throw BuildError("the name or extra field of '" + local.name + "' is too long for a ZIP header");
  central.header.localHeaderOffset = Absolute(size_);
  LocalHeader header = local.header;
  bool descriptor = (header.flags & ZipFlagDescriptor) != 0;
  Absolute(size_ + LocalRecordSize + local.name.size() + local.extra.size() + size +
           (descriptor ? DescriptorSize : 0));  // the next record's offset must fit too
  header.nameLength = uint16_t(local.name.size());
  header.extraLength = uint16_t(local.extra.size());
  Put(LocalSignature, 4);
  Put(&header, sizeof header);
  Put(local.name.data(), local.name.size());
  Put(local.extra.data(), local.extra.size());
  Put(data, size);
  if (descriptor) {
    Put(DescriptorSignature, 4);
    PutU32(header.crc);
    PutU32(header.compressedSize);
    PutU32(header.uncompressedSize);
  }
  totalUncompressed_ += header.uncompressedSize;
  anyEncrypted_ |= (header.flags & ZipFlagEncrypted) != 0;
  central_.push_back(std::move(central));
  if (progress_) progress_->Advance(1, header.uncompressedSize);
}

void ZipRecordWriter::Finish(const Bytes& comment) {
  if (central_.size() > UINT16_MAX) throw BuildError("more than 65535 entries need ZIP64, which is not supported");
  if (comment.size() > UINT16_MAX) throw BuildError("the archive comment is too long");
  uint64_t directoryStart = size_;
  for (CentralRecord& record : central_) {
    if (record.name.size() > UINT16_MAX || record.extra.size() > UINT16_MAX || record.comment.size() > UINT16_MAX)
      throw BuildError("a central directory entry of '" + record.name + "' is too long for a ZIP header");
    CentralHeader header = record.header;
    header.nameLength = uint16_t(record.name.size());
    header.extraLength = uint16_t(record.extra.size());
    header.commentLength = uint16_t(record.comment.size());
    Put(CentralSignature, 4);
    Put(&header, sizeof header);
    Put(record.name.data(), record.name.size());
    Put(record.extra.data(), record.extra.size());
    Put(record.comment.data(), record.comment.size());
  }
  EndRecord end{};
  end.entriesOnDisk = end.totalEntries = uint16_t(central_.size());
  end.directorySize = uint32_t(size_ - directoryStart);
  end.directoryOffset = Absolute(directoryStart);
  end.commentLength = uint16_t(comment.size());
  endRecordOffset_ = Absolute(size_);
  Put(EndSignature, 4);
  Put(&end, sizeof end);
  Put(comment.data(), comment.size());
  Absolute(size_);  // the image ends within reach of 32-bit offsets
  Flush();
}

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
