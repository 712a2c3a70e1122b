#pragma once
// CRC-32 of ZIP (reflected polynomial 0xEDB88320). The table is built once at set-up; the
// running register belongs to whoever is checksumming: preset it to 0xFFFFFFFF, fold the data
// in with Update, complement it at the end.
#include <cstdint>

struct Crc32 {
  static uint32_t Table[256];
  static uint32_t Running;

  static void BuildTable();
  static void Update(const uint8_t* bytes, int32_t count);

  // One byte folded into any register with the table; the decryption keys use it too.
  static uint32_t Step(uint32_t reg, uint8_t byte) { return Table[(reg ^ byte) & 0xFF] ^ (reg >> 8); }
};
