#pragma once
// The layout of a PE file, as far as the stub's checks and the builder read or write it. The
// 32-bit stub is a PE32 file for x86, the 64-bit stub a PE32+ file for x64; their optional
// headers differ in size but not in the offsets of the fields used here (up to CheckSum).
//
//   0                DOS header (64 bytes); e_lfanew (offset 60) points at the PE signature
//   e_lfanew         "PE\0\0", file header (20 bytes), optional header (224 bytes for PE32,
//                    240 for PE32+)
//   e_lfanew + 248   section table (PE32), 40 bytes an entry, then padding up to SizeOfHeaders
//   e_lfanew + 264   section table (PE32+)
//   SizeOfHeaders    raw data of the sections
#include <cstdint>

namespace PeLayout {
constexpr uint32_t DosHeaderSize = 64;
constexpr uint32_t NewHeaderOffset = 60;  // e_lfanew, 32-bit
constexpr uint16_t Pe32Magic = 0x10B;
constexpr uint16_t Pe32PlusMagic = 0x20B;
constexpr uint16_t MachineI386 = 0x14C;
constexpr uint16_t MachineAmd64 = 0x8664;
constexpr uint16_t Pe32OptionalHeaderSize = 224;
constexpr uint16_t Pe32PlusOptionalHeaderSize = 240;
constexpr uint16_t FileIsDll = 0x2000;          // a bit of the file header's Characteristics
constexpr uint16_t SubsystemWindowsGui = 2;     // values of the optional header's Subsystem
constexpr uint16_t SubsystemWindowsConsole = 3;
// The data directories at the optional header's end, 8 bytes each (an address, a size); a
// file has at most 16. Each is an RVA in the loaded image, but the certificate table's, which
// is a file offset.
constexpr uint32_t DataDirectorySize = 8;
constexpr uint32_t MostDataDirectories = 16;
constexpr uint32_t ResourceDirectory = 2;
constexpr uint32_t CertificateDirectory = 4;
// The certificate table's entries (WIN_CERTIFICATE): length (32-bit), revision, type (16-bit
// each), then the certificate; a signer writes revision 2.0 with PKCS#7 signed data.
constexpr uint16_t CertificateRevision2 = 0x0200;
constexpr uint16_t CertificatePkcsSignedData = 0x0002;
}  // namespace PeLayout

// Offsets inside the file header and the optional header, from the PE signature:
namespace PeField {
constexpr uint32_t Machine = 4;                  // 16-bit
constexpr uint32_t NumberOfSections = 6;         // 16-bit
constexpr uint32_t SizeOfOptionalHeader = 20;    // 16-bit
constexpr uint32_t Characteristics = 22;         // 16-bit
constexpr uint32_t OptionalHeader = 24;          // where the optional header starts
constexpr uint32_t Magic = 24;                   // 16-bit, Pe32Magic or Pe32PlusMagic
constexpr uint32_t SizeOfInitializedData = 32;
constexpr uint32_t AddressOfEntryPoint = 40;
constexpr uint32_t SectionAlignment = 56;
constexpr uint32_t FileAlignment = 60;
constexpr uint32_t SizeOfImage = 80;
constexpr uint32_t SizeOfHeaders = 84;
constexpr uint32_t CheckSum = 88;
constexpr uint32_t Subsystem = 92;               // 16-bit
constexpr uint32_t DllCharacteristics = 94;      // 16-bit
constexpr uint32_t NumberOfRvaAndSizes = 116;    // PE32: how many data directories follow
constexpr uint32_t NumberOfRvaAndSizes64 = 132;  // PE32+
constexpr uint32_t DataDirectories = 120;        // PE32: address and size of each
constexpr uint32_t DataDirectories64 = 136;      // PE32+
// Data directory 2 (RVA and size) and 4 (file offset and size) of PE32, and of PE32+.
constexpr uint32_t ResourceTable = DataDirectories + PeLayout::ResourceDirectory * PeLayout::DataDirectorySize;
constexpr uint32_t ResourceTable64 = DataDirectories64 + PeLayout::ResourceDirectory * PeLayout::DataDirectorySize;
constexpr uint32_t CertificateTable = DataDirectories + PeLayout::CertificateDirectory * PeLayout::DataDirectorySize;
constexpr uint32_t CertificateTable64 = DataDirectories64 + PeLayout::CertificateDirectory * PeLayout::DataDirectorySize;
constexpr uint32_t HeadersSize = 248;            // signature + file header + PE32 optional header
constexpr uint32_t HeadersSize64 = 264;          // signature + file header + PE32+ optional header
}  // namespace PeField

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
