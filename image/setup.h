#pragma once
// Set-up: makes the program file ready before anything is shown. Every failure here is fatal
// and ends at the start-up abort point (the process ends): the header-corrupt failure for the
// image, the header, the catalogue and the allocations; message 39 for a missing end record.
#include <cstdint>

namespace Setup {

// In order: record signatures, CRC table, the program file as ArchiveFile, the image check
// (unless storedCrc is 0), the spanned flags, the three work buffers, the catalogue, disk 1
// of a spanned set, the header, the end record (unless spanned or endRecordOffset is 0).
void Run();

// CRC-32 of the file's first `length` bytes, the four bytes behind the first copy of `marker`
// counted as zero, from offset 0 (or, with SFX_CRC_AFTER_HEADERS, from the section table: e_lfanew
// + 248 in a PE32 image, e_lfanew + 264 in a PE32+ image); returns
// only when it equals expectedCrc.
void ImageCheck(uint32_t length, uint32_t expectedCrc, const uint8_t* marker);

// The header strings from headerStart up to archiveStart into their buffers.
void ReadHeader();

// Splits a header of `length` bytes into TargetFolder and the header texts; the caption is
// kept only with keepCaption, and the command and its parameters when the command tag follows
// the fifth string. False, with nothing changed, for a header that does not hold five
// terminated strings (seven behind the tag) each fitting its buffer, or that is longer than a
// header can be.
bool SplitHeader(const uint8_t* header, uint32_t length, bool keepCaption);

// True when the file's AddressOfEntryPoint equals entryPointRva; false on any mismatch or error.
bool EntryPointCheck();

// Releases what set-up acquired and closes the open files; safe whatever set-up reached.
void TearDown();

}  // namespace Setup
