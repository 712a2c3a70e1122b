#pragma once
// What the builder writes into the stub and what info and verify read back: the section it
// appends, the SfxConfig marker, and the five header strings with their bounds, optionally
// followed by the command to open after unzipping. (The CRC the block stores: image_check.h.)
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

// The header strings in their order, with the longest text each receiving buffer takes.
struct HeaderString {
  const char* option;  // the create option that sets it, without "--"
  const char* role;
  size_t longest;
};
constexpr std::array<HeaderString, 5> HeaderStrings = {{
    {"folder", "default folder", 260},
    {"reserved", "reserved text", 103},
    {"startup", "start-up message", 513},
    {"caption", "caption", 64},
    {"info", "information text", 511},
}};
// The five texts themselves, in that order (the stub's own HeaderTexts points into its copy).
using HeaderContents = std::array<std::string, 5>;

// The command opened after unzipping and its parameters; no command when it is empty.
struct RunCommandTexts {
  std::string command, parameters;
};
constexpr size_t LongestCommandText = SfxLayout::CommandTextSize - 1;

// Five NUL-terminated strings back to back, then, when there is a command, the command tag,
// the command and its parameters; BuildError when a text is longer than its buffer, holds a
// NUL, or the five strings pass SfxLayout::HeaderMaxSize bytes.
Bytes EncodeHeader(const HeaderContents& texts, const RunCommandTexts& run = {});
// The reverse, for info and verify: an empty text when all is well, else what is wrong.
std::string DecodeHeader(const uint8_t* bytes, size_t size, HeaderContents& texts, RunCommandTexts* run = nullptr);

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
