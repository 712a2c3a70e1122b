#pragma once
// SfxConfig: the 60-byte configuration block in the stub's initialised data. The builder fills
// in everything behind the marker; the program only reads it, straight from its loaded data
// (through volatile reads, so the compiler cannot fold the values it sees in the source).
//
//   offset  width  field
//    0       8     marker "QZV\x01sfx\x02"
//    8       4     storedCrc          CRC-32 of the protected range, these 4 bytes taken as 0; 0 = no check
//   12       4     archiveStart       file offset of the first local header; end of the header
//   16       4     headerStart        file offset of the five header strings; 0 = no header
//   20       4     endRecordOffset    file offset of "PK\5\6"; 0 = not looked for
//   24       4     totalUncompressed  sum of the entries' uncompressed sizes (low 32 bits)
//   28       4     optionFlags        SFX_* bits below
//   32       4     totalHigh          the high 32 bits of that sum (0 in images of old builders)
//   36       4     partSize           bytes of each part but the last (part_set.h); 0 = one file
//   40       2     reserved
//   42       2     completeMark       0 = the builder did not finish; 0xFFFF when complete
//   44      10     reserved
//   54       4     entryPointRva      what AddressOfEntryPoint must hold (not aligned)
//   58       2     reserved
#include <cstdint>

namespace SfxLayout {
constexpr uint32_t Size = 60;
constexpr uint32_t Marker = 0, MarkerSize = 8;
constexpr uint32_t StoredCrc = 8;
constexpr uint32_t ArchiveStart = 12;
constexpr uint32_t HeaderStart = 16;
constexpr uint32_t EndRecordOffset = 20;
constexpr uint32_t TotalUncompressed = 24;
constexpr uint32_t OptionFlags = 28;
constexpr uint32_t TotalHigh = 32;
constexpr uint32_t PartSize = 36;
constexpr uint32_t CompleteMark = 42;
constexpr uint32_t EntryPointRva = 54;
constexpr uint32_t HeaderMaxSize = 1256;  // the five header strings

// A header may carry the command to open after unzipping behind its fifth string:
//
//   "TVXRUN\0"  command "\0"  parameters "\0"
//
// each text at most 256 characters. A stub that knows nothing of it reads past those bytes, and
// a header without the tag has no command; any other bytes behind the fifth string are ignored,
// as they always were. With the command part the header may pass HeaderMaxSize by its length.
constexpr char CommandTag[] = "TVXRUN";
constexpr uint32_t CommandTagSize = sizeof CommandTag;  // with its NUL
constexpr uint32_t CommandTextSize = 257;               // 256 characters and the NUL
constexpr uint32_t CommandPartMaxSize = CommandTagSize + 2 * CommandTextSize;
constexpr uint32_t HeaderWithCommandMaxSize = HeaderMaxSize + CommandPartMaxSize;
}  // namespace SfxLayout

// Option flags.
constexpr uint32_t SFX_OVERWRITE = 0x00000002;
constexpr uint32_t SFX_CAPTION = 0x00000010;
constexpr uint32_t SFX_PASSWORD = 0x00000100;
constexpr uint32_t SFX_AUTO = 0x00000200;
constexpr uint32_t SFX_CRC_AFTER_HEADERS = 0x00000800;
constexpr uint32_t SFX_SPANNED = 0x00001000;
constexpr uint32_t SFX_EXE_SEGMENTS = 0x00008000;
constexpr uint32_t SFX_INSTALL_VERB = 0x00020000;
constexpr uint32_t SFX_SETUP_TITLE = 0x00040000;
constexpr uint32_t SFX_ASK = 0x00080000;
constexpr uint32_t SFX_ASK_OKCANCEL = 0x00100000;
// Unattended and installer use. Images made before these bits existed have them clear and run
// as they always did.
constexpr uint32_t SFX_SILENT = 0x00200000;         // no window at all unless run with -noauto
constexpr uint32_t SFX_SKIP_EXISTING = 0x00400000;  // keep every existing file, asking nothing
constexpr uint32_t SFX_TEMP_FOLDER = 0x00800000;    // unzip into a new private folder under TEMP
constexpr uint32_t SFX_WAIT = 0x01000000;           // wait for the command, exit with its code
constexpr uint32_t SFX_KEEP = 0x02000000;           // with both above: the folder stays

// The block itself. Tests may point Block at a buffer of their own.
struct SfxConfig {
  static const volatile uint8_t* Block;

  static uint32_t U32(uint32_t offset) {
    return Block[offset] | Block[offset + 1] << 8 | Block[offset + 2] << 16 | uint32_t(Block[offset + 3]) << 24;
  }
  static const volatile uint8_t* Marker() { return Block + SfxLayout::Marker; }
  static uint32_t StoredCrc() { return U32(SfxLayout::StoredCrc); }
  static uint32_t ArchiveStart() { return U32(SfxLayout::ArchiveStart); }
  static uint32_t HeaderStart() { return U32(SfxLayout::HeaderStart); }
  // Unsigned: an image reaches up to 4 GiB, and its end record may stand beyond 2 GiB.
  static uint32_t EndRecordOffset() { return U32(SfxLayout::EndRecordOffset); }
  static uint64_t TotalUncompressed() {
    return uint64_t(U32(SfxLayout::TotalHigh)) << 32 | U32(SfxLayout::TotalUncompressed);
  }
  static uint32_t OptionFlags() { return U32(SfxLayout::OptionFlags); }
  static uint32_t PartSize() { return U32(SfxLayout::PartSize); }
  static bool Has(uint32_t flag) { return (OptionFlags() & flag) != 0; }
  static uint16_t CompleteMark() {
    return uint16_t(Block[SfxLayout::CompleteMark] | Block[SfxLayout::CompleteMark + 1] << 8);
  }
  static uint32_t EntryPointRva() { return U32(SfxLayout::EntryPointRva); }
};
