#pragma once
// CRC-32 over buffers of any length with the stub's Crc32, whose Update takes at most 2 GiB a
// call. Crc32::BuildTable must have run.
#include <cstdint>

// Folds n bytes into Crc32::Running.
void Crc32Fold(const uint8_t* bytes, uint64_t n);
// Preset, fold, complement.
uint32_t Crc32Of(const uint8_t* bytes, uint64_t n);
