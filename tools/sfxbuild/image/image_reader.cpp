/*
 * Reads a built image back: ReadImageConfig decodes the configuration block after the first
 * marker, and WalkRecords steps from archiveStart through local records and central entries until
 * an end record. For each local record, TakeSizes picks the sizes the stub would use, the header's
 * or those in a ZIP64 extra field. Every failure comes back as a sentence in RecordWalk::problem
 * rather than an exception, so callers can report how far the walk got.
 */
#include "tools/sfxbuild/image/image_reader.h"

#include <algorithm>
#include <cstring>

#include "tools/sfxbuild/zip/entry_names.h"
#include "tools/sfxbuild/zip/record_writer.h"

std::optional<ImageConfig> ReadImageConfig(const Bytes& image) {
  uint64_t at = FindMarker(image, image.size());
  // A marker whose block would run past the file counts as no block.
  if (at == NoMarker || at + SfxLayout::Size > image.size()) return std::nullopt;
  const uint8_t* block = &image[at];
  ImageConfig config;
  config.blockOffset = at;
  config.storedCrc = GetU32(block + SfxLayout::StoredCrc);
  config.archiveStart = GetU32(block + SfxLayout::ArchiveStart);
  config.headerStart = GetU32(block + SfxLayout::HeaderStart);
  config.endRecordOffset = GetU32(block + SfxLayout::EndRecordOffset);
  // The total is stored as two 32-bit halves; the high half is shifted into the upper 32 bits.
  config.totalUncompressed = GetU32(block + SfxLayout::TotalUncompressed) |
                             uint64_t(GetU32(block + SfxLayout::TotalHigh)) << 32;
  config.optionFlags = GetU32(block + SfxLayout::OptionFlags);
  config.partSize = GetU32(block + SfxLayout::PartSize);
  config.completeMark = GetU16(block + SfxLayout::CompleteMark);
  config.entryPointRva = GetU32(block + SfxLayout::EntryPointRva);
  return config;
}

namespace {

// No bounds check here; each caller in WalkRecords has already made sure four bytes lie at offset.
bool At(const Bytes& image, uint64_t offset, uint32_t signature) { return GetU32(&image[offset]) == signature; }

std::string Where(uint64_t offset) { return " at offset " + std::to_string(offset); }

// The sizes as the stub takes them (TakeSizes in archive/record_walker.cpp): only when a local
// size is the marker is the extra field searched for the ZIP64 field. Empty when all is well,
// else the problem.
std::string TakeSizes(const uint8_t* extra, uint32_t length, WalkedEntry& entry) {
  const LocalHeader& h = entry.header;
  entry.compressedSize = h.compressedSize;
  entry.uncompressedSize = h.uncompressedSize;
  entry.zip64 = false;
  // Without a 0xFFFFFFFF-style marker in either size, the header's sizes stand and the extra field
  // is not read.
  if (h.compressedSize != Zip64Marker && h.uncompressedSize != Zip64Marker) return "";
  // Each extra field starts with a 2-byte id and a 2-byte size; fewer than four bytes left end the
  // search.
  for (uint32_t left = length; left >= 4;) {
    uint16_t id = GetU16(extra), size = GetU16(extra + 2);
    left -= 4;
    // A size that claims more than is left is cut to what is left, so reads stay inside the extra
    // field.
    uint32_t n = std::min<uint32_t>(size, left);
    if (id == Zip64ExtraId) {
      // The count of 8-byte values the field holds, at most two: a field of size 8 gives 1; a
      // field of 24 is cut to 16 and gives 2.
      uint32_t taken = std::min<uint32_t>(n, 16) / 8;
      uint32_t next = 0;
      // The uncompressed size comes first in a ZIP64 field. With only the compressed size marked
      // but two values present, the first value still goes to uncompressedSize and the second to
      // compressedSize. With one value, that value is the compressed size.
      if (h.uncompressedSize == Zip64Marker || taken == 2) {
        if (next == taken) return "a ZIP64 field lacks the size its header marks (the stub reports an invalid ZIP header)";
        entry.uncompressedSize = GetU64(extra + 4 + 8 * next++);
      }
      if (h.compressedSize == Zip64Marker) {
        if (next == taken) return "a ZIP64 field lacks the size its header marks (the stub reports an invalid ZIP header)";
        entry.compressedSize = GetU64(extra + 4 + 8 * next);
      }
      entry.zip64 = true;
    }
    // Moves past this field whether or not it was the ZIP64 one; a later ZIP64 field overwrites
    // sizes taken from an earlier one.
    extra += 4 + n;
    left -= n;
  }
  return "";
}

}  // namespace

RecordWalk WalkRecords(const Bytes& image, uint64_t archiveStart, bool spanned) {
  RecordWalk walk;
  uint64_t at = archiveStart;
  for (;;) {
    // Every record starts with a four-byte signature, so running out here means no end record was
    // reached.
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
      // The fixed header is copied from just behind the signature.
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
      std::string problem = TakeSizes(&image[nameAt + h.nameLength], h.extraLength, entry);
      if (!problem.empty()) {
        walk.problem = problem + Where(at);
        return walk;
      }
      // A name ending in '/' or '\\' marks a folder.
      bool folder = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
      at = entry.dataOffset;
      // at ≤ image.size() holds here, so this subtraction cannot wrap the way at + compressedSize
      // could.
      if (entry.compressedSize > image.size() - at) {
        walk.problem = "the data of " + QuotedName(entry.name) + " runs past the end of the file";
        return walk;
      }
      // A folder with a nonzero uncompressedSize keeps at on its data offset. For example, "a/"
      // with sizes 7 and 5 skips no data, and the next signature is looked for right behind its
      // extra field.
      if (!folder || entry.uncompressedSize == 0) at += entry.compressedSize;
      if (h.flags & ZipFlagDescriptor) at += entry.zip64 ? Zip64DescriptorSize : DescriptorSize;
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
      // Skips the fixed part and the three variable-length parts the entry's header gives.
      at += CentralRecordSize + h.nameLength + h.extraLength + h.commentLength;
      ++walk.centralEntries;
    } else if (At(image, at, CentralSignature) || At(image, at, EndSignature) ||
               At(image, at, Zip64EndSignature)) {
      // An empty problem tells the caller the walk ended well.
      return walk;  // behind a ZIP64 end record only its locator and the end record follow
    } else if (At(image, at, SingleSegmentSignature) || spanned) {
      at += 4;
    } else {
      walk.problem = "no ZIP record signature" + Where(at) + " (the stub reports an invalid ZIP header)";
      return walk;
    }
  }
}
