/*
 * Computes CRC-32 over buffers of any length by feeding the stub's Crc32::Update pieces of at most
 * 1 MiB, which keeps each call far below its 2 GiB limit.
 */
#include "tools/sfxbuild/base/crc32_bytes.h"

#include <algorithm>

#include "inflate/crc32.h"

void Crc32Fold(const uint8_t* bytes, uint64_t n) {
  for (uint64_t done = 0; done < n;) {
    int32_t chunk = int32_t(std::min<uint64_t>(n - done, 1 << 20));
    Crc32::Update(bytes + done, chunk);
    done += uint64_t(chunk);
  }
}

uint32_t Crc32Of(const uint8_t* bytes, uint64_t n) {
  Crc32::Running = 0xFFFFFFFF;
  Crc32Fold(bytes, n);
  return ~Crc32::Running;
}
