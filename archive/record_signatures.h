#pragma once
// The ZIP record signatures. The program's data holds only their three-byte tails, so
// that no complete signature occurs in the image before the archive; set-up puts the "P" in
// front of each (Complete) before anything reads a record.
#include <cstdint>
#include <cstring>

struct RecordSignatures {
  static char Local[5];          // "PK\x03\x04" local file header
  static char Central[5];        // "PK\x01\x02" central directory header
  static char End[5];            // "PK\x05\x06" end of central directory
  static char Spanning[5];       // "PK\x07\x08" spanned-set marker, also a data descriptor
  static char SingleSegment[5];  // "PK00" split archive that fits on one disk
  static char Zip64End[5];       // "PK\x06\x06" ZIP64 end of central directory
  static char Zip64Locator[5];   // "PK\x06\x07" its locator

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
