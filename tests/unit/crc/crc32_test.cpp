// CRC-32 under the callers' protocol (preset 0xFFFFFFFF, Update, complement), with zlib's
// crc32 as the control.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "inflate/crc32.h"

namespace {

// Runs the callers' protocol over data split at the given cut offsets: build the table, preset
// Running to all ones, Update each slice from the previous cut up to this one, then the tail, and
// complement. With no cuts this is a single Update over the whole; cuts must be non-decreasing and
// no larger than data.size(), and equal cuts give zero-length Updates.
uint32_t CrcInPieces(const std::vector<uint8_t>& data, const std::vector<size_t>& cuts) {
  Crc32::BuildTable();
  Crc32::Running = 0xFFFFFFFF;
  size_t from = 0;
  for (size_t cut : cuts) {
    Crc32::Update(data.data() + from, int32_t(cut - from));
    from = cut;
  }
  Crc32::Update(data.data() + from, int32_t(data.size() - from));
  return ~Crc32::Running;
}

// The bytes of a C string without its terminating zero, so "" gives an empty vector.
std::vector<uint8_t> Bytes(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

struct Vector {
  const char* name;
  const char* input;
  uint32_t crc;
};

class Crc32Vectors : public testing::TestWithParam<Vector> {};

// Each vector is checked as one Update with no cuts; the empty input must give 0, the complement
// of the untouched all-ones preset.
TEST_P(Crc32Vectors, MatchesPublishedValue) {
  EXPECT_EQ(CrcInPieces(Bytes(GetParam().input), {}), GetParam().crc);
}

INSTANTIATE_TEST_SUITE_P(Known, Crc32Vectors,
                         testing::Values(Vector{"empty", "", 0x00000000}, Vector{"abc", "abc", 0x352441C2},
                                         Vector{"digits", "123456789", 0xCBF43926},
                                         Vector{"fox", "The quick brown fox jumps over the lazy dog", 0x414FA339}),
                         [](const testing::TestParamInfo<Vector>& info) { return std::string(info.param.name); });

// Entry 128 has only its top bit set, so seven right shifts bring that bit down to bit 0 and the
// eighth xors in the reflected polynomial alone, giving 0xEDB88320; entry 0 never xors and stays
// 0.
TEST(Crc32, TableHasThePolynomialAtEntry128) {
  Crc32::BuildTable();
  EXPECT_EQ(Crc32::Table[0], 0u);
  EXPECT_EQ(Crc32::Table[128], 0xEDB88320u);
}

TEST(Crc32, SplitUpdatesEqualOneUpdateAndZlib) {
  std::mt19937 random(1);
  std::vector<uint8_t> data(5000);
  for (uint8_t& b : data) b = uint8_t(random());
  // zlib's crc32 starting from 0 does its own preset and complement, so it must equal the
  // protocol's result over the same bytes.
  uint32_t whole = CrcInPieces(data, {});
  EXPECT_EQ(whole, uint32_t(crc32(0, data.data(), uInt(data.size()))));
  // The splits cover a one-byte head, a cut at 2048, zero-length pieces, a one-byte tail (4999 of
  // 5000), and a repeated cut followed by a piece running on to 4096.
  const std::vector<std::vector<size_t>> splits = {{1}, {2048}, {0, 0, 7}, {1, 2, 3, 4999}, {2500, 2500, 4096}};
  for (const auto& cuts : splits) EXPECT_EQ(CrcInPieces(data, cuts), whole);
}

// Runs of every length around the sixteen-byte steps and the two-chain runs of 512 bytes, at
// every alignment, from any register.
TEST(Crc32, EveryLengthAndAlignmentMatchesZlib) {
  Crc32::BuildTable();
  std::mt19937 random(7);
  std::vector<uint8_t> data(1100);
  for (uint8_t& b : data) b = uint8_t(random());
  // Offsets 0 to 15 cover every start modulo sixteen; lengths run from 0 to 1100 - offset, which
  // is more than two 512-byte runs.
  for (size_t offset = 0; offset < 16; ++offset)
    for (size_t length = 0; length + offset <= data.size(); ++length) {
      const uint32_t seed = uint32_t(random());
      // zlib's crc32(seed, ...) continues a CRC whose final value was seed, so the register that
      // matches it is ~seed; ~Running is then compared with zlib's result.
      Crc32::Running = ~seed;
      Crc32::Update(data.data() + offset, int32_t(length));
      // ASSERT rather than EXPECT, so the first mismatch ends the test instead of reporting
      // thousands of further cases.
      ASSERT_EQ(~Crc32::Running, uint32_t(crc32(seed, data.data() + offset, uInt(length))))
          << "offset " << offset << ", length " << length;
    }
}

TEST(Crc32, UpdateOfNothingLeavesTheRegister) {
  Crc32::BuildTable();
  Crc32::Running = 0x12345678;
  uint8_t byte = 0xAA;
  // A zero length must leave Running exactly as it was, even with a valid pointer.
  Crc32::Update(&byte, 0);
  EXPECT_EQ(Crc32::Running, 0x12345678u);
}

}  // namespace
