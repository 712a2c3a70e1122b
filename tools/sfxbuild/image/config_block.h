#pragma once
// The configuration block as the builder finds it in the stub and info and verify read it back:
// the SfxConfig marker, the option flags by name, the block's fields; and the section the
// builder appends. (The CRC the block stores: image_check.h; the header strings:
// header_strings.h.)
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/sfx_config.h"
#include "tools/sfxbuild/base/byte_io.h"

// The section the builder appends to the stub: the header strings, then the archive.
constexpr char SectionName[9] = "_torvex_";

constexpr uint64_t NoMarker = UINT64_MAX;

// The eight marker bytes, taken from the block in runtime/sfx_config.cpp.
std::array<uint8_t, SfxLayout::MarkerSize> MarkerBytes();
// First occurrence of the marker wholly inside [0, limit), or NoMarker; and the count there.
uint64_t FindMarker(const Bytes& bytes, uint64_t limit);
size_t CountMarkers(const Bytes& bytes, uint64_t limit);

// "SFX_CAPTION SFX_AUTO 0x00000020" for a set of option flags; "(none)" for none.
std::string FlagNames(uint32_t flags);

// The configuration block of a built image, as info and verify read it back.
struct ImageConfig {
  uint64_t blockOffset;
  uint32_t storedCrc, archiveStart, headerStart;
  uint32_t endRecordOffset;
  uint64_t totalUncompressed;  // with its high part
  uint32_t optionFlags;
  uint32_t partSize;           // 0: the archive is in the program file alone
  uint16_t completeMark;
  uint32_t entryPointRva;
};

// The block at the first marker in the file; nothing when there is none or it is cut off.
std::optional<ImageConfig> ReadImageConfig(const Bytes& image);
