#include "tools/sfxbuild/image/image_reader.h"

#include <cstring>

#include "tools/sfxbuild/zip/entry_names.h"
#include "tools/sfxbuild/zip/record_writer.h"

std::optional<ImageConfig> ReadImageConfig(const Bytes& image) {
  uint64_t at = FindMarker(image, image.size());
  if (at == NoMarker || at + SfxLayout::Size > image.size()) return std::nullopt;
  const uint8_t* block = &image[at];
  ImageConfig config;
  config.blockOffset = at;
  config.storedCrc = GetU32(block + SfxLayout::StoredCrc);
  config.archiveStart = GetU32(block + SfxLayout::ArchiveStart);
  config.headerStart = GetU32(block + SfxLayout::HeaderStart);
  config.endRecordOffset = int32_t(GetU32(block + SfxLayout::EndRecordOffset));
  config.totalUncompressed = GetU32(block + SfxLayout::TotalUncompressed);
  config.optionFlags = GetU32(block + SfxLayout::OptionFlags);
  config.completeMark = GetU16(block + SfxLayout::CompleteMark);
  config.entryPointRva = GetU32(block + SfxLayout::EntryPointRva);
  return config;
}

namespace {

constexpr uint8_t SingleSegmentSignature[4] = {'P', 'K', '0', '0'};

bool At(const Bytes& image, uint64_t offset, const uint8_t (&signature)[4]) {
  return std::memcmp(&image[offset], signature, 4) == 0;
}

std::string Where(uint64_t offset) { return " at offset " + std::to_string(offset); }

}  // namespace

RecordWalk WalkRecords(const Bytes& image, uint64_t archiveStart, bool spanned) {
  RecordWalk walk;
  uint64_t at = archiveStart;
  for (;;) {
    if (at + 4 > image.size()) {
      walk.problem = "the archive ends before its end record" + Where(at);
      return walk;
    }
    if (At(image, at, LocalSignature)) {
      if (at + LocalRecordSize > image.size()) {
        walk.problem = "a local header is cut off" + Where(at);
        return walk;
      }
      WalkedEntry entry;
      entry.offset = at;
      std::memcpy(&entry.header, &image[at + 4], sizeof entry.header);
      const LocalHeader& h = entry.header;
      if (h.nameLength > MaxNameLength) {
        walk.problem = "a name is longer than " + std::to_string(MaxNameLength) + " bytes" + Where(at);
        return walk;
      }
      uint64_t nameAt = at + LocalRecordSize;
      entry.dataOffset = nameAt + h.nameLength + h.extraLength;
      if (entry.dataOffset > image.size()) {
        walk.problem = "a local header is cut off" + Where(at);
        return walk;
      }
      entry.name.assign(reinterpret_cast<const char*>(&image[nameAt]), h.nameLength);
      bool folder = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
      at = entry.dataOffset;
      if (!folder || h.uncompressedSize == 0) at += h.compressedSize;
      if (h.flags & ZipFlagDescriptor) at += DescriptorSize;
      if (at > image.size()) {
        walk.problem = "the data of " + QuotedName(entry.name) + " runs past the end of the file";
        return walk;
      }
      walk.entries.push_back(std::move(entry));
    } else if (At(image, at, CentralSignature) && !spanned) {
      if (at + CentralRecordSize > image.size()) {
        walk.problem = "a central directory entry is cut off" + Where(at);
        return walk;
      }
      CentralHeader h;
      std::memcpy(&h, &image[at + 4], sizeof h);
      if (h.nameLength > MaxNameLength) {
        walk.problem = "a central directory name is longer than " + std::to_string(MaxNameLength) + " bytes" + Where(at);
        return walk;
      }
      at += CentralRecordSize + h.nameLength + h.extraLength + h.commentLength;
      ++walk.centralEntries;
    } else if (At(image, at, CentralSignature) || At(image, at, EndSignature)) {
      return walk;
    } else if (At(image, at, SingleSegmentSignature) || spanned) {
      at += 4;
    } else {
      walk.problem = "no ZIP record signature" + Where(at) + " (the stub reports an invalid ZIP header)";
      return walk;
    }
  }
}
