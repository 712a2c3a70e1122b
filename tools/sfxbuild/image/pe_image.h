#pragma once
// The stub as a PE file (its layout: image/pe_layout.h): the few header fields the builder reads
// or raises, and the one section it appends.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/pe_layout.h"
#include "tools/sfxbuild/base/byte_io.h"

// The two kinds of stub, by the optional header's magic.
enum class PeArch { X86, X64 };
const char* PeArchName(PeArch arch);  // "x86" or "x64"

// The size of the PE headers (signature, file header, optional header) of the image whose PE
// signature is at peOffset: 264 when its magic says PE32+, else 248; the section table follows.
// The caller has checked that the magic lies within the image.
uint32_t PeHeadersSize(const Bytes& image, uint64_t peOffset);

// The offset of the PE signature (e_lfanew), or nothing when the file is shorter than a DOS
// header. Nothing is said of what stands at that offset.
std::optional<uint64_t> PeSignatureOffset(const Bytes& image);

// "x86 (PE32)" or "x64 (PE32+)" by the machine and magic of a built image's headers, or a
// description of what stands there instead.
std::string DescribeArchitecture(const Bytes& image);

struct PeSection {
  std::string name;
  uint32_t virtualSize, virtualAddress, rawSize, rawPointer, characteristics;
};

// The PE headers of a built image as info and verify read them, which describe damaged images
// too: a view that only reads, and checks no more than that the headers lie in the file.
class PeHeaders {
 public:
  // Nothing when the file has no DOS header or its PE headers are cut off.
  static std::optional<PeHeaders> Of(const Bytes& image);

  uint64_t PeOffset() const { return peOffset_; }
  uint32_t EntryPoint() const { return Field32(PeField::AddressOfEntryPoint); }
  uint16_t DllCharacteristics() const { return Field16(PeField::DllCharacteristics); }
  uint32_t FileAlignment() const { return Field32(PeField::FileAlignment); }
  // Data directory n (PeLayout::CertificateDirectory, ResourceDirectory): its address (an RVA,
  // or a file offset for the certificate table) and size.
  uint32_t DirectoryAddress(uint32_t n) const { return Field32(DirectoryField(n)); }
  uint32_t DirectorySize(uint32_t n) const { return Field32(DirectoryField(n) + 4); }
  // The section table's entries, as far as the file holds them.
  std::vector<PeSection> Sections() const;
  // Where the section table's entry i starts in the file.
  uint64_t SectionEntryOffset(uint32_t i) const { return peOffset_ + headersSize_ + uint64_t(SectionField::EntrySize) * i; }

 private:
  PeHeaders(const Bytes& image, uint64_t peOffset);
  uint32_t DirectoryField(uint32_t n) const;
  uint32_t Field32(uint32_t field) const { return GetU32(&image_[peOffset_ + field]); }
  uint16_t Field16(uint32_t field) const { return GetU16(&image_[peOffset_ + field]); }

  const Bytes& image_;
  uint64_t peOffset_;
  uint32_t headersSize_;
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
  // Appends a payload that no section covers at NextRawOffset(), with the headers left as they
  // are but for CheckSum, which is zeroed. The bytes held here end with its first bytes, `head`.
  void AppendPayload(const Bytes& head);

 private:
  uint32_t Field32(uint32_t offset) const { return GetU32(&bytes_[peOffset_ + offset]); }
  void SetField32(uint32_t offset, uint32_t value) { PutU32(&bytes_[peOffset_ + offset], value); }
  uint32_t TableOffset() const;

  Bytes bytes_;
  uint32_t peOffset_ = 0;
  PeArch arch_ = PeArch::X86;
  std::vector<PeSection> sections_;
};
