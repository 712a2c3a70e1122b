// The table builder: entries, widths, results, the block chain, and allocation failure.
#include <gtest/gtest.h>

#include <setjmp.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "inflate/huffman_table.h"
#include "inflate/inflater.h"
#include "runtime/failure.h"
#include "runtime/host_posix.h"
#include "runtime/run_ui_posix.h"
#include "runtime/scoped_hook.h"
#include "unit/inflate/deflate_test_support.h"

using namespace deflate_test;

namespace {

// Counts the builder's blocks and can refuse the n-th allocation.
struct CountingBlocks {
  static inline int allocated = 0, released = 0, failAt = 0;
  static inline std::map<void*, uint32_t> live;

  static void* Allocate(uint32_t size) {
    if (failAt != 0 && allocated + 1 == failAt)
      return nullptr;
    ++allocated;
    void* block = calloc(1, size);
    live[block] = size;
    return block;
  }
  static void Release(void* block) {
    ++released;
    live.erase(block);
    free(block);
  }
};

class HuffmanTableTest : public testing::Test {
 protected:
  void SetUp() override {
    CountingBlocks::allocated = CountingBlocks::released = CountingBlocks::failAt = 0;
    CountingBlocks::live.clear();
  }
  void TearDown() override {
    HuffmanTable::Release(root);
    EXPECT_TRUE(CountingBlocks::live.empty()) << "every block is released";
  }

  ScopedHook<decltype(HostPosix::AllocateHook)> allocate{HostPosix::AllocateHook, CountingBlocks::Allocate};
  ScopedHook<decltype(HostPosix::ReleaseHook)> release{HostPosix::ReleaseHook, CountingBlocks::Release};

  // Plain symbols only (every symbol below 256 decodes to itself).
  int BuildPlain(const std::vector<uint16_t>& lengths, uint32_t requestedWidth) {
    width = requestedWidth;
    return HuffmanTable::Build(lengths.data(), uint32_t(lengths.size()), uint32_t(lengths.size()), nullptr, nullptr,
                               root, width);
  }

  HuffmanEntry* root = nullptr;
  uint32_t width = 0;
};

// The entry a code of the given length reaches, following links, and the bits it takes in all.
const HuffmanEntry* Lookup(const HuffmanEntry* root, uint32_t width, uint32_t code, uint32_t length,
                           uint32_t* totalBits) {
  uint32_t reversed = 0;
  for (uint32_t i = 0; i < length; ++i)
    reversed |= ((code >> (length - 1 - i)) & 1) << i;
  const HuffmanEntry* entry = &root[reversed & ((1u << width) - 1)];
  uint32_t used = 0;
  while (entry->op > OpLiteral && entry->op != OpInvalid) {
    used += entry->bits;
    const uint32_t w = entry->op - OpLinkBase;
    entry = &entry->value.table[(reversed >> used) & ((1u << w) - 1)];
  }
  *totalBits = used + entry->bits;
  return entry;
}

TEST_F(HuffmanTableTest, EveryLengthZeroBuildsNothing) {
  root = reinterpret_cast<HuffmanEntry*>(this);  // must be overwritten
  EXPECT_EQ(BuildPlain(std::vector<uint16_t>(19, 0), 7), HuffmanComplete);
  EXPECT_EQ(root, nullptr);
  EXPECT_EQ(width, 0u);
  EXPECT_EQ(CountingBlocks::allocated, 0);
}

TEST_F(HuffmanTableTest, OneCodeOfOneBitIsATableOfTwoEntries) {
  std::vector<uint16_t> lengths(19, 0);
  lengths[5] = 1;
  EXPECT_EQ(BuildPlain(lengths, 7), HuffmanComplete);
  ASSERT_EQ(width, 1u);
  EXPECT_EQ(root[0].op, OpLiteral);
  EXPECT_EQ(root[0].bits, 1);
  EXPECT_EQ(root[0].value.number, 5);
  EXPECT_EQ(root[1].op, OpInvalid);
  EXPECT_EQ(root[1].bits, 1);
  EXPECT_EQ(root[1].value.number, 5) << "a filler carries the value of the entry before it";
  EXPECT_EQ(CountingBlocks::allocated, 1);
}

TEST_F(HuffmanTableTest, LengthsOneAndTwoLeaveOnePatternInvalid) {
  std::vector<uint16_t> lengths(19, 0);
  lengths[3] = 1;  // A: code 0
  lengths[9] = 2;  // B: code 10, index 01
  EXPECT_EQ(BuildPlain(lengths, 7), HuffmanIncomplete);
  ASSERT_EQ(width, 2u);
  for (uint32_t index : {0u, 2u}) {
    EXPECT_EQ(root[index].op, OpLiteral);
    EXPECT_EQ(root[index].bits, 1);
    EXPECT_EQ(root[index].value.number, 3);
  }
  EXPECT_EQ(root[1].op, OpLiteral);
  EXPECT_EQ(root[1].bits, 2);
  EXPECT_EQ(root[1].value.number, 9);
  EXPECT_EQ(root[3].op, OpInvalid);
  EXPECT_EQ(root[3].bits, 2);
  EXPECT_EQ(root[3].value.number, 9);
}

TEST_F(HuffmanTableTest, ThreeOneBitCodesAreOverSubscribed) {
  std::vector<uint16_t> lengths(19, 0);
  lengths[0] = lengths[1] = lengths[2] = 1;
  HuffmanEntry* const untouched = reinterpret_cast<HuffmanEntry*>(this);
  root = untouched;
  EXPECT_EQ(BuildPlain(lengths, 7), HuffmanOverSubscribed);
  EXPECT_EQ(root, untouched);
  EXPECT_EQ(width, 1u) << "the width is reported before the check";
  EXPECT_EQ(CountingBlocks::allocated, 0);
  root = nullptr;
}

TEST_F(HuffmanTableTest, WidthIsClampedToTheLongestAndShortestLengths) {
  // 256 codes of length 8: a requested 9 becomes 8, one level.
  EXPECT_EQ(BuildPlain(std::vector<uint16_t>(256, 8), 9), HuffmanComplete);
  EXPECT_EQ(width, 8u);
  EXPECT_EQ(CountingBlocks::allocated, 1);
  HuffmanTable::Release(root);
  root = nullptr;
  // Four codes of length 2: a requested 1 becomes 2.
  EXPECT_EQ(BuildPlain(std::vector<uint16_t>(4, 2), 1), HuffmanComplete);
  EXPECT_EQ(width, 2u);
  EXPECT_EQ(CountingBlocks::allocated, 2);
}

TEST_F(HuffmanTableTest, FixedDistanceCodeLeavesThePatternsOf30And31Invalid) {
  const std::vector<uint16_t> lengths(30, 5);
  width = FixedDistanceWidth;
  EXPECT_EQ(HuffmanTable::Build(lengths.data(), 30, 0, DistanceBase, DistanceExtra, root, width), HuffmanIncomplete);
  ASSERT_EQ(width, 5u);
  EXPECT_EQ(CountingBlocks::allocated, 1);
  for (uint32_t symbol = 0; symbol < 32; ++symbol) {
    uint32_t bits;
    const HuffmanEntry* entry = Lookup(root, width, symbol, 5, &bits);
    EXPECT_EQ(bits, 5u);
    if (symbol < 30) {
      EXPECT_EQ(entry->op, DistanceExtra[symbol]) << symbol;
      EXPECT_EQ(entry->value.number, DistanceBase[symbol]) << symbol;
    } else {
      EXPECT_EQ(entry->op, OpInvalid) << symbol;
    }
  }
}

TEST_F(HuffmanTableTest, FixedLiteralLengthCodeIsAChainOf105Blocks) {
  std::vector<uint16_t> lengths(288);
  for (uint32_t s = 0; s < 288; ++s)
    lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  width = FixedLiteralWidth;
  EXPECT_EQ(HuffmanTable::Build(lengths.data(), 288, 257, LengthBase, LengthExtra, root, width), HuffmanComplete);
  ASSERT_EQ(width, 7u);
  EXPECT_EQ(CountingBlocks::allocated, 105);

  // The chain runs through every block once, root first.
  int blocks = 0;
  for (HuffmanEntry* table = root; table; table = table[-1].value.table)
    ++blocks;
  EXPECT_EQ(blocks, 105);

  // Every symbol decodes, through a link where its code is longer than 7 bits.
  std::vector<uint32_t> wide(lengths.begin(), lengths.end());
  const std::vector<uint32_t> codes = CanonicalCodes(wide);
  for (uint32_t s = 0; s < 288; ++s) {
    uint32_t bits;
    const HuffmanEntry* entry = Lookup(root, width, codes[s], lengths[s], &bits);
    EXPECT_EQ(bits, lengths[s]) << s;
    if (s < 256) {
      EXPECT_EQ(entry->op, OpLiteral);
      EXPECT_EQ(entry->value.number, s);
    } else if (s == 256) {
      EXPECT_EQ(entry->op, OpEndOfBlock);
    } else if (s >= 286) {
      EXPECT_EQ(entry->op, OpInvalid) << "extra-bit count 99 marks " << s;
    } else {
      EXPECT_EQ(entry->op, LengthExtra[s - 257]);
      EXPECT_EQ(entry->value.number, LengthBase[s - 257]);
    }
  }
  // A link: bits is the first-level width, op 16 + the sub-table's width (1 for the eight-bit
  // codes of 0..143: code 00110000 has the 7-bit prefix 0011000, index 0001100 reversed).
  const HuffmanEntry& link = root[0x0C];
  EXPECT_EQ(link.op, OpLinkBase + 1);
  EXPECT_EQ(link.bits, 7);
}

// Random codes, complete and incomplete, against a walk of their canonical codes.
TEST_F(HuffmanTableTest, EveryCodeOfRandomCodesReachesItsSymbol) {
  Random random(42);
  for (int round = 0; round < 300; ++round) {
    const uint32_t n = 2 + random.Below(287);
    // Split random leaves of a one-leaf tree: a complete code with up to n codes.
    std::vector<uint32_t> leaves = {0};
    const uint32_t wanted = 1 + random.Below(n);
    while (leaves.size() < wanted) {
      const uint32_t pick = random.Below(uint32_t(leaves.size()));
      if (leaves[pick] >= 15)
        break;
      const uint32_t depth = leaves[pick] + 1;
      leaves[pick] = depth;
      leaves.push_back(depth);
    }
    if (leaves.size() == 1)
      leaves[0] = 1;  // a single code of one bit
    const bool dropOne = leaves.size() > 2 && random.Below(4) == 0;  // make it incomplete
    if (dropOne)
      leaves.pop_back();
    std::vector<uint16_t> lengths(n, 0);
    std::vector<uint32_t> symbols(n);
    for (uint32_t s = 0; s < n; ++s)
      symbols[s] = s;
    for (uint32_t i = 0; i < leaves.size(); ++i) {
      const uint32_t j = i + random.Below(n - i);
      std::swap(symbols[i], symbols[j]);
      lengths[symbols[i]] = uint16_t(leaves[i]);
    }
    const uint32_t requested = 1 + random.Below(10);
    const int result = BuildPlain(lengths, requested);
    const uint32_t longest = *std::max_element(leaves.begin(), leaves.end());
    EXPECT_EQ(result, dropOne && longest != 1 ? HuffmanIncomplete : HuffmanComplete) << "round " << round;
    std::vector<uint32_t> wide(lengths.begin(), lengths.end());
    const std::vector<uint32_t> codes = CanonicalCodes(wide);
    for (uint32_t s = 0; s < n; ++s) {
      if (lengths[s] == 0)
        continue;
      uint32_t bits;
      const HuffmanEntry* entry = Lookup(root, width, codes[s], lengths[s], &bits);
      ASSERT_EQ(entry->value.number, s) << "round " << round << " symbol " << s;
      ASSERT_EQ(bits, lengths[s]) << "round " << round << " symbol " << s;
      ASSERT_EQ(entry->op, s < 256 ? OpLiteral : OpEndOfBlock);
    }
    HuffmanTable::Release(root);
    root = nullptr;
  }
}

// An allocation that fails reports "not enough memory", releases the build's blocks and
// leaves no root behind.
TEST_F(HuffmanTableTest, AllocationFailureIsReportedAndLeavesNothing) {
  std::vector<uint16_t> lengths(288);
  for (uint32_t s = 0; s < 288; ++s)
    lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  for (int failAt : {1, 2, 50, 105}) {
    SCOPED_TRACE(failAt);
    CountingBlocks::failAt = failAt;
    CountingBlocks::allocated = CountingBlocks::released = 0;
    runUiRecorder.Reset();
    AbortPoint point;
    Failure::Current = &point;
    root = reinterpret_cast<HuffmanEntry*>(this);
    volatile int code = setjmp(point.Where);
    if (code == 0) {
      width = 7;
      HuffmanTable::Build(lengths.data(), 288, 257, LengthBase, LengthExtra, root, width);
      ADD_FAILURE() << "the build returned";
    }
    Failure::Current = nullptr;
    EXPECT_EQ(code, 2);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(CountingBlocks::allocated, failAt - 1);
    EXPECT_EQ(CountingBlocks::released, failAt - 1);
    ASSERT_EQ(runUiRecorder.shownCount, 1);
    EXPECT_STREQ(runUiRecorder.shown[0].text, "not enough memory");
  }
}

}  // namespace
