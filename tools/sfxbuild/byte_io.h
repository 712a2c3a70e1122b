#pragma once
// Byte buffers, little-endian fields and whole-file reads and writes for the builder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

inline uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Each throws BuildError naming the file on failure.
Bytes ReadWholeFile(const std::string& path);
// Writes through a temporary file beside the target and renames it, so a failed build never
// leaves a half-written image under the target's name.
void WriteWholeFile(const std::string& path, const Bytes& bytes, bool executable);

// A file written front to back through a buffer, with a few bytes patched at known offsets
// before it is committed. It is made under a temporary name beside the target and renamed
// onto the target by Commit; until then (and when Commit is never reached) the target is
// untouched and the destructor removes the temporary file. Failures throw BuildError.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Append(const uint8_t* bytes, size_t count);
  void AppendZeros(uint64_t count);
  // Bytes appended so far.
  uint64_t Size() const { return size_; }
  // Overwrites bytes already appended.
  void WriteAt(uint64_t offset, const uint8_t* bytes, size_t count);
  void Commit(bool executable);

 private:
  void WriteAll(const uint8_t* bytes, size_t count);
  void Flush();
  [[noreturn]] void Fail(const char* what);

  std::string path_, temporary_;
  int fd_ = -1;
  Bytes buffer_;
  uint64_t size_ = 0;
};
