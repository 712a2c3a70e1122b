#include "inflate/crc32.h"

uint32_t Crc32::Table[256];
uint32_t Crc32::Running;

void Crc32::BuildTable() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit)
      r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    Table[i] = r;
  }
}

void Crc32::Update(const uint8_t* bytes, int32_t count) {
  uint32_t reg = Running;
  for (int32_t i = 0; i < count; ++i)
    reg = Step(reg, bytes[i]);
  Running = reg;
}
