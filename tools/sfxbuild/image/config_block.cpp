/*
 * Finds the configuration block by its marker bytes, reads its fields back out of a built image,
 * and names option flags for display. FindMarker and CountMarkers share NextMarker, which only
 * matches a marker lying wholly before the limit.
 */
#include "tools/sfxbuild/image/config_block.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/sfxbuild/base/bit_names.h"
#include "tools/sfxbuild/base/build_error.h"

std::array<uint8_t, SfxLayout::MarkerSize> MarkerBytes() {
  std::array<uint8_t, SfxLayout::MarkerSize> marker;
  for (size_t i = 0; i < marker.size(); ++i) marker[i] = SfxConfig::Marker()[i];
  return marker;
}

namespace {

uint64_t NextMarker(const Bytes& bytes, uint64_t from, uint64_t limit) {
  auto marker = MarkerBytes();
  limit = std::min<uint64_t>(limit, bytes.size());
  // The first test keeps limit - marker.size() from wrapping. The second rejects a start past the
  // last place a whole marker fits, including a start beyond the data.
  if (limit < marker.size() || from > limit - marker.size()) return NoMarker;
  auto end = bytes.begin() + limit;
  auto found = std::search(bytes.begin() + from, end, marker.begin(), marker.end());
  return found == end ? NoMarker : uint64_t(found - bytes.begin());
}

}  // namespace

uint64_t FindMarker(const Bytes& bytes, uint64_t limit) {
  return NextMarker(bytes, 0, limit);
}

size_t CountMarkers(const Bytes& bytes, uint64_t limit) {
  size_t count = 0;
  // Searching again from one past each match counts overlapping occurrences separately.
  for (uint64_t at = NextMarker(bytes, 0, limit); at != NoMarker; at = NextMarker(bytes, at + 1, limit)) ++count;
  return count;
}

std::string FlagNames(uint32_t flags) {
  static const BitName names[] = {
      {SFX_OVERWRITE, "SFX_OVERWRITE"},   {SFX_CAPTION, "SFX_CAPTION"},
      {SFX_PASSWORD, "SFX_PASSWORD"},     {SFX_AUTO, "SFX_AUTO"},
      {SFX_CRC_AFTER_HEADERS, "SFX_CRC_AFTER_HEADERS"},
      {SFX_SPANNED, "SFX_SPANNED"},       {SFX_EXE_SEGMENTS, "SFX_EXE_SEGMENTS"},
      {SFX_INSTALL_VERB, "SFX_INSTALL_VERB"}, {SFX_SETUP_TITLE, "SFX_SETUP_TITLE"},
      {SFX_ASK, "SFX_ASK"},               {SFX_ASK_OKCANCEL, "SFX_ASK_OKCANCEL"},
      {SFX_SILENT, "SFX_SILENT"},         {SFX_SKIP_EXISTING, "SFX_SKIP_EXISTING"},
      {SFX_TEMP_FOLDER, "SFX_TEMP_FOLDER"}, {SFX_WAIT, "SFX_WAIT"},
      {SFX_KEEP, "SFX_KEEP"},
  };
  return BitNames(flags, names, 8);
}

std::optional<ImageConfig> ReadImageConfig(const Bytes& image) {
  uint64_t at = FindMarker(image, image.size());
  // The first marker in the whole image is taken, and the full SfxLayout::Size bytes behind it
  // must be present. A block cut off by the file's end gives nothing rather than a read past the
  // end.
  if (at == NoMarker || at + SfxLayout::Size > image.size()) return std::nullopt;
  const uint8_t* block = &image[at];
  ImageConfig config;
  config.blockOffset = at;
  config.storedCrc = GetU32(block + SfxLayout::StoredCrc);
  config.archiveStart = GetU32(block + SfxLayout::ArchiveStart);
  config.headerStart = GetU32(block + SfxLayout::HeaderStart);
  config.endRecordOffset = GetU32(block + SfxLayout::EndRecordOffset);
  // The total is stored as a low and a high 32-bit field and joined here.
  config.totalUncompressed = GetU32(block + SfxLayout::TotalUncompressed) |
                             uint64_t(GetU32(block + SfxLayout::TotalHigh)) << 32;
  config.optionFlags = GetU32(block + SfxLayout::OptionFlags);
  config.partSize = GetU32(block + SfxLayout::PartSize);
  config.completeMark = GetU16(block + SfxLayout::CompleteMark);
  config.entryPointRva = GetU32(block + SfxLayout::EntryPointRva);
  return config;
}
