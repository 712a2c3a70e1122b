#pragma once
// Byte buffers, little-endian fields and whole-file reads for the builder (whole-file writes:
// output_file.h).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t GetU64(const uint8_t* p) { return GetU32(p) | uint64_t(GetU32(p + 4)) << 32; }
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A packed record (the ZIP records' fixed parts) read from p; the caller has checked the bounds.
template <class Record>
Record GetRecord(const uint8_t* p) {
  Record record;
  std::memcpy(&record, p, sizeof record);
  return record;
}

template <class Record>
void PutRecord(uint8_t* p, const Record& record) {
  std::memcpy(p, &record, sizeof record);
}

inline uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Throws BuildError naming the file on failure. Each read file has a limit: a file longer than
// that is refused (with "what" it should be) before it is read, or as soon as its reading
// passes the limit.
Bytes ReadWholeFile(const std::string& path, uint64_t limit = UINT64_MAX, const char* what = "a file");
constexpr uint64_t LargestStub = 16 << 20;         // the stubs are about 32 KiB
constexpr uint64_t LargestImageFile = 0xFFFFFFFF;  // a PE32 or PE32+ file addresses 4 GiB
constexpr uint64_t LargestPasswordFile = 1 << 16;
