#include "inflate/crc32.h"

#include <cstring>

uint32_t Crc32::Tables[StepBytes][256];
uint32_t (&Crc32::Table)[256] = Crc32::Tables[0];
uint32_t Crc32::Shift[4][256];
uint32_t Crc32::Running;

void Crc32::BuildTable() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit)
      r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    Table[i] = r;
  }
  // One more zero byte behind: the one-byte step of the register the table before gives.
  for (uint32_t n = 1; n < StepBytes; ++n)
    for (uint32_t i = 0; i < 256; ++i)
      Tables[n][i] = Step(Tables[n - 1][i], 0);
  for (uint32_t j = 0; j < 4; ++j)
    for (uint32_t v = 0; v < 256; ++v) {
      uint32_t r = v << (8 * j);
      for (uint32_t n = 0; n < HalfBytes; ++n)
        r = Step(r, 0);
      Shift[j][v] = r;
    }
}

namespace {

// Four bytes as one little-endian word (both targets are little-endian).
inline uint32_t Word(const uint8_t* p) {
  uint32_t w;
  memcpy(&w, p, sizeof w);
  return w;
}

// The register after sixteen bytes: byte k of them has 15 - k bytes behind it in the step.
inline uint32_t SixteenBytes(uint32_t reg, const uint8_t* bytes) {
  uint32_t next = 0;
  for (uint32_t k = 0; k < Crc32::StepBytes; k += 4) {
    const uint32_t w = Word(bytes + k) ^ (k == 0 ? reg : 0);
    const uint32_t(*const t)[256] = Crc32::Tables + (Crc32::StepBytes - 4 - k);  // t[3]: byte k
    next ^= t[3][w & 0xFF] ^ t[2][(w >> 8) & 0xFF] ^ t[1][(w >> 16) & 0xFF] ^ t[0][w >> 24];
  }
  return next;
}

}  // namespace

void Crc32::Update(const uint8_t* bytes, int32_t count) {
  uint32_t reg = Running;
  while (count >= int32_t(2 * HalfBytes)) {
    uint32_t first = reg, second = 0;
    for (uint32_t at = 0; at < HalfBytes; at += StepBytes) {
      first = SixteenBytes(first, bytes + at);
      second = SixteenBytes(second, bytes + HalfBytes + at);
    }
    reg = Shift[0][first & 0xFF] ^ Shift[1][(first >> 8) & 0xFF] ^ Shift[2][(first >> 16) & 0xFF] ^
          Shift[3][first >> 24] ^ second;
    bytes += 2 * HalfBytes;
    count -= int32_t(2 * HalfBytes);
  }
  for (int32_t i = 0; i < count; ++i)
    reg = Step(reg, bytes[i]);
  Running = reg;
}
