#pragma once
// The stub as a PE32 file: the few header fields the builder reads or raises, and the one
// section it appends.
//
//   0                DOS header; e_lfanew (offset 60) points at the PE signature
//   e_lfanew         "PE\0\0", file header (20 bytes), optional header (224 bytes for PE32)
//   e_lfanew + 248   section table, 40 bytes an entry, then padding up to SizeOfHeaders
//   SizeOfHeaders    raw data of the sections
//
#include <cstdint>
#include <string>
#include <vector>

#include "tools/sfxbuild/byte_io.h"

// Offsets inside the file header and the optional header, from the PE signature:
namespace PeField {
constexpr uint32_t NumberOfSections = 6;         // 16-bit
constexpr uint32_t SizeOfOptionalHeader = 20;    // 16-bit
constexpr uint32_t Magic = 24;                   // 16-bit, 0x10B for PE32
constexpr uint32_t SizeOfInitializedData = 32;
constexpr uint32_t AddressOfEntryPoint = 40;
constexpr uint32_t SectionAlignment = 56;
constexpr uint32_t FileAlignment = 60;
constexpr uint32_t SizeOfImage = 80;
constexpr uint32_t SizeOfHeaders = 84;
constexpr uint32_t CheckSum = 88;
constexpr uint32_t CertificateTable = 152;       // data directory 4: file offset and size
constexpr uint32_t HeadersSize = 248;            // signature + file header + PE32 optional header
}  // namespace PeField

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
  // Takes the file's bytes; throws BuildError unless they hold a PE32 image whose headers lie
  // within the file.
  explicit PeImage(Bytes bytes);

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
  std::vector<PeSection> sections_;
};
