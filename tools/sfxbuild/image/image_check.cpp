/*
 * Computes the CRC-32 that guards a built self-extractor. The range starts at offset 0, or just
 * past the PE headers, and ends at archiveStart. The four stored CRC bytes count as zeros, so the
 * value is the same before and after it is written into the block.
 */
#include "tools/sfxbuild/image/image_check.h"

#include <algorithm>

#include "inflate/crc32.h"
#include "runtime/sfx_config.h"
#include "tools/sfxbuild/base/crc32_bytes.h"
#include "tools/sfxbuild/image/pe_image.h"

uint64_t ProtectedRangeStart(const Bytes& image, bool afterHeaders) {
  if (!afterHeaders)
    return 0;
  uint64_t peOffset = PeSignatureOffset(image).value_or(0);
  return peOffset + PeField::Magic + 2 <= image.size() ? peOffset + PeHeadersSize(image, peOffset)
                                                       : peOffset + PeField::HeadersSize;
}

uint32_t ProtectedRangeCrc(const Bytes& image, uint64_t markerOffset, uint64_t archiveStart, bool afterHeaders) {
  uint64_t crcAt = markerOffset + SfxLayout::StoredCrc;
  const uint8_t zeros[4] = {0, 0, 0, 0};
  // Crc32Fold updates the shared Crc32::Running, so it is reset here and inverted on return. For
  // example, with crcAt 100 and archiveStart 102, bytes start..99 are folded, then only 2 zero
  // bytes, since the range ends inside the CRC.
  Crc32::Running = 0xFFFFFFFF;
  // Three stretches: before the stored CRC, the CRC as zeros, behind it.
  uint64_t start = ProtectedRangeStart(image, afterHeaders);
  for (uint64_t at = start; at < archiveStart;) {
    if (at >= crcAt && at < crcAt + 4) {
      uint64_t n = std::min(crcAt + 4, archiveStart) - at;
      Crc32Fold(zeros, n);
      at += n;
    } else {
      uint64_t stop = at < crcAt ? std::min(crcAt, archiveStart) : archiveStart;
      Crc32Fold(&image[at], stop - at);
      at = stop;
    }
  }
  return ~Crc32::Running;
}
