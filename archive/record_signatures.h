#pragma once
// The ZIP record signatures. The program's data holds only their three-byte tails, so
// that no complete signature occurs in the image before the archive; set-up puts the "P" in
// front of each (Complete) before anything reads a record.
#include <cstdint>
#include <cstring>

struct RecordSignatures {
  // The signatures in one table, so that Complete fills them in one loop; each is named below.
  static char Table[6][5];
  static constexpr char* Local = Table[0];          // "PK\x03\x04" local file header
  static constexpr char* Central = Table[1];        // "PK\x01\x02" central directory header
  static constexpr char* End = Table[2];            // "PK\x05\x06" end of central directory
  static constexpr char* Spanning = Table[3];       // "PK\x07\x08" spanned-set marker, also a data descriptor
  static constexpr char* SingleSegment = Table[4];  // "PK00" split archive that fits on one disk
  static constexpr char* Zip64End = Table[5];       // "PK\x06\x06" ZIP64 end of central directory

  static void Complete();

  // True when the four bytes read from the archive are this signature: one comparison of two
  // 32-bit words rather than four of bytes, at each of the walker's many tests.
  static bool Matches(const uint8_t* four, const char* signature) {
    uint32_t read, expected;
    memcpy(&read, four, sizeof read);
    memcpy(&expected, signature, sizeof expected);
    return read == expected;
  }
};
