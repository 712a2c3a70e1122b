#pragma once
// The stub as a PE file: the few header fields the builder reads or raises, and the one
// section it appends. The 32-bit stub is a PE32 file for x86, the 64-bit stub a PE32+ file for
// x64; their optional headers differ in size but not in the offsets of the fields used here.
//
//   0                DOS header; e_lfanew (offset 60) points at the PE signature
//   e_lfanew         "PE\0\0", file header (20 bytes), optional header (224 bytes for PE32,
//                    240 for PE32+)
//   e_lfanew + 248   section table (PE32), 40 bytes an entry, then padding up to SizeOfHeaders
//   e_lfanew + 264   section table (PE32+)
//   SizeOfHeaders    raw data of the sections
//
#include <cstdint>
#include <string>
#include <vector>

#include "tools/sfxbuild/base/byte_io.h"

// Offsets inside the file header and the optional header, from the PE signature:
namespace PeField {
constexpr uint32_t Machine = 4;                  // 16-bit
constexpr uint32_t NumberOfSections = 6;         // 16-bit
constexpr uint32_t SizeOfOptionalHeader = 20;    // 16-bit
constexpr uint32_t Characteristics = 22;         // 16-bit
constexpr uint32_t Magic = 24;                   // 16-bit, 0x10B for PE32, 0x20B for PE32+
constexpr uint32_t SizeOfInitializedData = 32;
constexpr uint32_t AddressOfEntryPoint = 40;
constexpr uint32_t SectionAlignment = 56;
constexpr uint32_t FileAlignment = 60;
constexpr uint32_t SizeOfImage = 80;
constexpr uint32_t SizeOfHeaders = 84;
constexpr uint32_t CheckSum = 88;
constexpr uint32_t Subsystem = 92;               // 16-bit
constexpr uint32_t DllCharacteristics = 94;      // 16-bit
constexpr uint32_t ResourceTable = 136;          // data directory 2 of PE32: RVA and size
constexpr uint32_t ResourceTable64 = 152;        // the same in PE32+
constexpr uint32_t NumberOfRvaAndSizes = 116;    // PE32: how many data directories follow
constexpr uint32_t NumberOfRvaAndSizes64 = 132;  // PE32+
constexpr uint32_t DataDirectories = 120;        // PE32: address and size of each, 8 bytes
constexpr uint32_t DataDirectories64 = 136;      // PE32+
constexpr uint32_t CertificateTable = 152;       // data directory 4 of PE32: file offset and size
constexpr uint32_t CertificateTable64 = 168;     // the same in PE32+
constexpr uint32_t HeadersSize = 248;            // signature + file header + PE32 optional header
constexpr uint32_t HeadersSize64 = 264;          // signature + file header + PE32+ optional header
}  // namespace PeField

// The two kinds of stub, by the optional header's magic.
enum class PeArch { X86, X64 };
const char* PeArchName(PeArch arch);  // "x86" or "x64"

// The size of the PE headers (signature, file header, optional header) of the image whose PE
// signature is at peOffset: 264 when its magic says PE32+, else 248; the section table follows.
// The caller has checked that the magic lies within the image.
uint32_t PeHeadersSize(const Bytes& image, uint64_t peOffset);

// "x86 (PE32)" or "x64 (PE32+)" by the machine and magic of a built image's headers, or a
// description of what stands there instead.
std::string DescribeArchitecture(const Bytes& image);

// Bits of DllCharacteristics.
namespace DllFlag {
constexpr uint16_t HighEntropyVa = 0x0020;
constexpr uint16_t DynamicBase = 0x0040;
constexpr uint16_t NxCompat = 0x0100;
constexpr uint16_t TerminalServerAware = 0x8000;
}  // namespace DllFlag

// Offsets inside one 40-byte section-table entry.
namespace SectionField {
constexpr uint32_t Name = 0;
constexpr uint32_t VirtualSize = 8;
constexpr uint32_t VirtualAddress = 12;
constexpr uint32_t SizeOfRawData = 16;
constexpr uint32_t PointerToRawData = 20;
constexpr uint32_t Characteristics = 36;
constexpr uint32_t EntrySize = 40;
}  // namespace SectionField

struct PeSection {
  std::string name;
  uint32_t virtualSize, virtualAddress, rawSize, rawPointer, characteristics;
};

class PeImage {
 public:
  // Takes the file's bytes; throws BuildError unless they hold a Windows GUI program (not a
  // DLL) for x86 (PE32) or x64 (PE32+) whose headers, sections and data directories lie within
  // the file (the directories within the image) and whose sections do not overlap.
  explicit PeImage(Bytes bytes);

  PeArch Arch() const { return arch_; }
  const Bytes& bytes() const { return bytes_; }
  Bytes& bytes() { return bytes_; }
  uint32_t PeOffset() const { return peOffset_; }
  uint32_t EntryPoint() const { return Field32(PeField::AddressOfEntryPoint); }
  uint32_t FileAlignment() const { return Field32(PeField::FileAlignment); }
  const std::vector<PeSection>& Sections() const { return sections_; }
  bool HasSection(const std::string& name) const;

  // Where an appended section's raw data would start: behind everything in the file, on the
  // file alignment.
  uint64_t NextRawOffset() const;

  // Throws BuildError when the section table cannot take one more entry before SizeOfHeaders,
  // the end of the file and the first section's raw data (or the slot is not zero-filled).
  void CheckRoomForSection() const;

  // Appends a section of payloadSize bytes at NextRawOffset(), zero-filled to the file
  // alignment; raises NumberOfSections, SizeOfImage and SizeOfInitializedData and zeroes
  // CheckSum. The bytes held here end with the payload's first bytes, `head`: the caller writes
  // the rest of the payload and the zero fill behind them.
  void AppendSection(const char (&name)[9], const Bytes& head, uint64_t payloadSize, uint32_t characteristics);

 private:
  uint32_t Field32(uint32_t offset) const { return GetU32(&bytes_[peOffset_ + offset]); }
  void SetField32(uint32_t offset, uint32_t value) { PutU32(&bytes_[peOffset_ + offset], value); }
  uint32_t TableOffset() const;

  Bytes bytes_;
  uint32_t peOffset_ = 0;
  PeArch arch_ = PeArch::X86;
  std::vector<PeSection> sections_;
};
