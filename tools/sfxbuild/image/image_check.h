#pragma once
// The image check the stub makes of itself before anything else: the CRC-32 of its protected
// range, which the builder stores in the configuration block (storedCrc) and verify recomputes.
// The range runs from the start of the file, or from the section table (e_lfanew + 248 in a
// PE32 image, e_lfanew + 264 in a PE32+ image) when the check leaves the PE headers to a signer,
// up to archiveStart.
#include <cstdint>

#include "tools/sfxbuild/base/byte_io.h"

// Where the protected range starts: 0, or the section table when afterHeaders.
uint64_t ProtectedRangeStart(const Bytes& image, bool afterHeaders);
// CRC-32 of [ProtectedRangeStart, archiveStart) with the four storedCrc bytes of the block at
// markerOffset counted as zero. The caller has checked the bounds.
uint32_t ProtectedRangeCrc(const Bytes& image, uint64_t markerOffset, uint64_t archiveStart, bool afterHeaders);
