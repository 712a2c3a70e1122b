/*
 * Models the stub as a PE file. PeHeaders is a read-only view over a built image, tolerant of
 * damage, for info and verify. PeImage owns the stub's bytes and refuses any stub that is not a
 * sound x86 or x64 GUI program. Afterwards, AppendSection or AppendPayload grows those bytes and
 * adjusts the headers. AppendSection calls CheckRoomForSection itself; the payload's remaining
 * bytes are written by the caller behind what PeImage holds.
 */
#include "tools/sfxbuild/image/pe_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/sfxbuild/base/build_error.h"

const char* PeArchName(PeArch arch) {
  return arch == PeArch::X64 ? "x64" : "x86";
}

std::optional<uint64_t> PeSignatureOffset(const Bytes& image) {
  // The DOS header must be whole, because e_lfanew is read from inside it.
  if (image.size() < PeLayout::DosHeaderSize) return std::nullopt;
  // The value is returned unchecked; each caller checks that the headers at that offset fit in the
  // file.
  return GetU32(&image[PeLayout::NewHeaderOffset]);
}

uint32_t PeHeadersSize(const Bytes& image, uint64_t peOffset) {
  return GetU16(&image[peOffset + PeField::Magic]) == PeLayout::Pe32PlusMagic ? PeField::HeadersSize64 : PeField::HeadersSize;
}

std::string DescribeArchitecture(const Bytes& image) {
  std::optional<uint64_t> pe = PeSignatureOffset(image);
  if (!pe)
    return "unknown (no DOS header)";
  uint64_t peOffset = *pe;
  // The magic must fit in the file and the four signature bytes must be "PE\0\0" before either
  // field is read.
  if (peOffset + PeField::Magic + 2 > image.size() || std::memcmp(&image[peOffset], "PE\0\0", 4) != 0)
    return "unknown (no PE header)";
  uint16_t machine = GetU16(&image[peOffset + PeField::Machine]);
  uint16_t magic = GetU16(&image[peOffset + PeField::Magic]);
  if (machine == PeLayout::MachineI386 && magic == PeLayout::Pe32Magic)
    return "x86 (PE32)";
  if (machine == PeLayout::MachineAmd64 && magic == PeLayout::Pe32PlusMagic)
    return "x64 (PE32+)";
  char text[64];
  std::snprintf(text, sizeof text, "unknown (machine 0x%04X, magic 0x%04X)", machine, magic);
  return text;
}

std::optional<PeHeaders> PeHeaders::Of(const Bytes& image) {
  std::optional<uint64_t> pe = PeSignatureOffset(image);
  // Only the PE32 header size is checked against the file here.
  if (!pe || *pe + PeField::HeadersSize > image.size()) return std::nullopt;
  return PeHeaders(image, *pe);
}

// image_ is a reference, so the Bytes passed to Of must outlive the PeHeaders it returns.
PeHeaders::PeHeaders(const Bytes& image, uint64_t peOffset)
    : image_(image), peOffset_(peOffset), headersSize_(PeHeadersSize(image, peOffset)) {}

uint32_t PeHeaders::DirectoryField(uint32_t n) const {
  // The data directories start at a different offset in the PE32+ optional header than in PE32.
  const uint32_t directories = headersSize_ == PeField::HeadersSize64 ? PeField::DataDirectories64 : PeField::DataDirectories;
  return directories + n * PeLayout::DataDirectorySize;
}

std::vector<PeSection> PeHeaders::Sections() const {
  std::vector<PeSection> sections;
  const uint16_t count = Field16(PeField::NumberOfSections);
  // Stops at the first entry that would run past the file, so a cut-off table yields the entries
  // before the cut.
  for (uint32_t i = 0; i < count && SectionEntryOffset(i + 1) <= image_.size(); ++i) {
    const uint8_t* entry = &image_[SectionEntryOffset(i)];
    // Section names fill 8 bytes with no terminator when all 8 are used; strnlen keeps the read
    // within them.
    const char* name = reinterpret_cast<const char*>(entry + SectionField::Name);
    sections.push_back({std::string(name, strnlen(name, 8)), GetU32(entry + SectionField::VirtualSize),
                        GetU32(entry + SectionField::VirtualAddress), GetU32(entry + SectionField::SizeOfRawData),
                        GetU32(entry + SectionField::PointerToRawData), GetU32(entry + SectionField::Characteristics)});
  }
  return sections;
}

PeImage::PeImage(Bytes bytes) : bytes_(std::move(bytes)) {
  if (bytes_.size() < PeLayout::DosHeaderSize || bytes_[0] != 'M' || bytes_[1] != 'Z')
    throw BuildError("the stub is not a Windows program (no MZ header)");
  // The size check above guarantees PeSignatureOffset has a value here.
  peOffset_ = uint32_t(*PeSignatureOffset(bytes_));
  if (uint64_t(peOffset_) + PeField::HeadersSize > bytes_.size() ||
      std::memcmp(&bytes_[peOffset_], "PE\0\0", 4) != 0)
    throw BuildError("the stub has no PE header");
  uint16_t machine = GetU16(&bytes_[peOffset_ + PeField::Machine]);
  uint16_t magic = GetU16(&bytes_[peOffset_ + PeField::Magic]);
  uint16_t optionalSize = GetU16(&bytes_[peOffset_ + PeField::SizeOfOptionalHeader]);
  using namespace PeLayout;
  // Machine, magic and optional header size must all agree, so a header whose optional size
  // differs from the standard one is refused.
  if (machine == MachineI386 && magic == Pe32Magic && optionalSize == Pe32OptionalHeaderSize)
    arch_ = PeArch::X86;
  else if (machine == MachineAmd64 && magic == Pe32PlusMagic && optionalSize == Pe32PlusOptionalHeaderSize)
    arch_ = PeArch::X64;
  else
    throw BuildError("the stub is neither an x86 (PE32) nor an x64 (PE32+) Windows program");
  // For PE32+ the headers run further than the PE32 size checked at the signature.
  if (uint64_t(peOffset_) + PeHeadersSize(bytes_, peOffset_) > bytes_.size())
    throw BuildError("the stub's PE headers are cut off");
  if (GetU16(&bytes_[peOffset_ + PeField::Characteristics]) & FileIsDll)
    throw BuildError("the stub is a DLL, not a program");
  uint16_t subsystem = GetU16(&bytes_[peOffset_ + PeField::Subsystem]);
  if (subsystem == SubsystemWindowsConsole)
    throw BuildError("the stub is a console program; it must be a Windows GUI program");
  if (subsystem != SubsystemWindowsGui)
    throw BuildError("the stub is not a Windows GUI program (subsystem " + std::to_string(subsystem) + ")");
  uint32_t alignment = FileAlignment();
  // The alignment must be a power of two of at least 512, and the section alignment no smaller.
  // For example, 0x300 fails because 0x300 & 0x2FF is 0x200.
  if (alignment < 512 || (alignment & (alignment - 1)) != 0 || Field32(PeField::SectionAlignment) < alignment)
    throw BuildError("the stub's PE header gives an impossible file or section alignment");

  // Everything the headers claim must lie within the file and apart: the builder places the
  // new section behind the furthest raw data claimed, so a claim far behind the end of the
  // file would turn a small stub into a huge image.
  const uint64_t headersEnd = Field32(PeField::SizeOfHeaders);
  if (headersEnd > bytes_.size())
    throw BuildError("the stub's headers claim " + std::to_string(headersEnd) + " bytes, more than its file holds (" +
                     std::to_string(bytes_.size()) + ")");
  uint32_t count = GetU16(&bytes_[peOffset_ + PeField::NumberOfSections]);
  // Computed in 64 bits so that a large section count cannot wrap the sum.
  uint64_t tableEnd = uint64_t(TableOffset()) + uint64_t(count) * SectionField::EntrySize;
  if (tableEnd > bytes_.size() || tableEnd > headersEnd)
    throw BuildError("the stub's section table runs past its headers");
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = &bytes_[TableOffset() + i * SectionField::EntrySize];
    PeSection section;
    const char* name = reinterpret_cast<const char*>(entry + SectionField::Name);
    section.name.assign(name, strnlen(name, 8));
    section.virtualSize = GetU32(entry + SectionField::VirtualSize);
    section.virtualAddress = GetU32(entry + SectionField::VirtualAddress);
    section.rawSize = GetU32(entry + SectionField::SizeOfRawData);
    section.rawPointer = GetU32(entry + SectionField::PointerToRawData);
    section.characteristics = GetU32(entry + SectionField::Characteristics);
    if (uint64_t(section.rawPointer) + section.rawSize > bytes_.size())
      throw BuildError("the stub's section '" + section.name + "' claims bytes " + std::to_string(section.rawPointer) +
                       ".." + std::to_string(uint64_t(section.rawPointer) + section.rawSize) +
                       ", past the end of its file (" + std::to_string(bytes_.size()) + " bytes)");
    // Sections with no raw data are exempt from the overlap checks.
    if (section.rawSize != 0 && section.rawPointer < headersEnd)
      throw BuildError("the stub's section '" + section.name + "' overlaps its headers");
    // Raw ranges are half-open, so [0x400,0x600) and [0x600,0x800) touch without overlapping.
    for (const PeSection& other : sections_)
      if (section.rawSize != 0 && other.rawSize != 0 && section.rawPointer < uint64_t(other.rawPointer) + other.rawSize &&
          other.rawPointer < uint64_t(section.rawPointer) + section.rawSize)
        throw BuildError("the stub's sections '" + other.name + "' and '" + section.name + "' overlap in its file");
    sections_.push_back(section);
  }
  // The data directories (but the certificate table, a file offset, checked below) are
  // addresses in the loaded image; none may reach past it.
  const uint32_t directoryCount = Field32(arch_ == PeArch::X64 ? PeField::NumberOfRvaAndSizes64 : PeField::NumberOfRvaAndSizes);
  const uint32_t directories = arch_ == PeArch::X64 ? PeField::DataDirectories64 : PeField::DataDirectories;
  const uint64_t imageEnd = Field32(PeField::SizeOfImage);
  // The count is capped before the loop, so the directory reads stay within the headers' fixed
  // table.
  if (directoryCount > MostDataDirectories)
    throw BuildError("the stub claims " + std::to_string(directoryCount) + " data directories, more than a PE file has");
  for (uint32_t i = 0; i < directoryCount; ++i) {
    const uint32_t directory = directories + DataDirectorySize * i;
    uint64_t address = Field32(directory), size = Field32(directory + 4);
    // The sum is taken in 64 bits, so a huge address plus size cannot wrap below imageEnd.
    if (i != CertificateDirectory && address + size > imageEnd)
      throw BuildError("the stub's data directory " + std::to_string(i) + " claims bytes past the end of its image");
  }
  // A signature covers the file as it is; an appended section would sit behind the
  // certificate table and break it anyway.
  uint32_t certificates = arch_ == PeArch::X64 ? PeField::CertificateTable64 : PeField::CertificateTable;
  // A nonzero address or size in the certificate entry marks the stub as signed.
  if (Field32(certificates) != 0 || Field32(certificates + 4) != 0)
    throw BuildError("the stub is signed; sign the built self-extractor instead");
}

uint32_t PeImage::TableOffset() const {
  // The section table starts right behind the PE headers, 248 or 264 bytes past the signature.
  return peOffset_ + PeHeadersSize(bytes_, peOffset_);
}

bool PeImage::HasSection(const std::string& name) const {
  return std::any_of(sections_.begin(), sections_.end(), [&](const PeSection& s) { return s.name == name; });
}

// For example, a 0x1234-byte file whose sections end at 0x1000 with file alignment 0x200 gives
// 0x1400.
uint64_t PeImage::NextRawOffset() const {
  uint64_t end = bytes_.size();
  for (const PeSection& s : sections_)
    if (s.rawSize != 0) end = std::max<uint64_t>(end, uint64_t(s.rawPointer) + s.rawSize);
  return AlignUp(end, FileAlignment());
}

void PeImage::CheckRoomForSection() const {
  // The new entry must lie within the headers, within the file and before every section's
  // raw data; AppendSection writes it in place before the file grows.
  uint64_t slot = TableOffset() + uint64_t(sections_.size()) * SectionField::EntrySize;
  uint64_t limit = std::min<uint64_t>(Field32(PeField::SizeOfHeaders), bytes_.size());
  for (const PeSection& s : sections_)
    if (s.rawSize != 0) limit = std::min<uint64_t>(limit, s.rawPointer);
  if (slot + SectionField::EntrySize > limit)
    throw BuildError("the stub has no room for one more section header before its first section");
  // Nonzero bytes in the slot would be overwritten by the new entry.
  for (uint64_t i = slot; i < slot + SectionField::EntrySize; ++i)
    if (bytes_[i] != 0)
      throw BuildError("the stub has no room for one more section header (the bytes behind its section table are in use)");
}

void PeImage::AppendSection(const char (&name)[9], const Bytes& head, uint64_t payloadSize,
                            uint32_t characteristics) {
  CheckRoomForSection();
  uint32_t sectionAlignment = Field32(PeField::SectionAlignment);
  uint64_t virtualAddress = 0;
  // The new section goes behind the highest end in memory of any section, using the larger of its
  // virtual and raw sizes. For example, a section at 0x1000 with sizes 0x800 and 0xA00 ends at
  // 0x1A00, which aligns to 0x2000 at a section alignment of 0x1000.
  for (const PeSection& s : sections_)
    virtualAddress = std::max<uint64_t>(virtualAddress, uint64_t(s.virtualAddress) + std::max(s.virtualSize, s.rawSize));
  virtualAddress = AlignUp(virtualAddress, sectionAlignment);
  uint64_t rawPointer = NextRawOffset();
  uint64_t rawSize = AlignUp(payloadSize, FileAlignment());
  // SizeOfImage covers the payload itself, not its file-aligned raw size.
  uint64_t sizeOfImage = AlignUp(virtualAddress + payloadSize, sectionAlignment);
  // Section and image fields are 32 bits, so any value past UINT32_MAX cannot be recorded.
  if (rawPointer + rawSize > UINT32_MAX || sizeOfImage > UINT32_MAX)
    throw BuildError("the self-extractor would pass the 4 GiB that a PE file can address");

  // The name array holds 8 characters and a terminator; only the 8 go into the entry.
  PeSection section{name, uint32_t(payloadSize), uint32_t(virtualAddress), uint32_t(rawSize),
                    uint32_t(rawPointer), characteristics};
  // CheckRoomForSection has already placed this slot inside the file and ahead of all raw data.
  uint8_t* entry = &bytes_[TableOffset() + sections_.size() * SectionField::EntrySize];
  std::memcpy(entry + SectionField::Name, name, 8);
  PutU32(entry + SectionField::VirtualSize, section.virtualSize);
  PutU32(entry + SectionField::VirtualAddress, section.virtualAddress);
  PutU32(entry + SectionField::SizeOfRawData, section.rawSize);
  PutU32(entry + SectionField::PointerToRawData, section.rawPointer);
  PutU32(entry + SectionField::Characteristics, section.characteristics);
  sections_.push_back(section);

  PutU16(&bytes_[peOffset_ + PeField::NumberOfSections], uint16_t(sections_.size()));
  SetField32(PeField::SizeOfImage, uint32_t(sizeOfImage));
  SetField32(PeField::SizeOfInitializedData, Field32(PeField::SizeOfInitializedData) + section.rawSize);
  // The contents change, so the stored checksum no longer holds; zero leaves it uncomputed.
  SetField32(PeField::CheckSum, 0);

  // rawPointer is at least the current size, so this only pads with zeros up to the aligned start.
  bytes_.resize(rawPointer, 0);
  bytes_.insert(bytes_.end(), head.begin(), head.end());
}

void PeImage::AppendPayload(const Bytes& head) {
  // The file changes while the headers keep their old checksum, so it is zeroed here too.
  SetField32(PeField::CheckSum, 0);
  bytes_.resize(NextRawOffset(), 0);
  bytes_.insert(bytes_.end(), head.begin(), head.end());
}
