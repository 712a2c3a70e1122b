// The table builder: entries, widths, results, the sub-table layout, and the bound on the
// entries a code can take.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "inflate/huffman_table.h"
#include "inflate/inflater.h"
#include "unit/inflate/deflate_test_support.h"

using namespace deflate_test;

namespace {

// An entry no build writes: what is left of it shows which entries a build did not touch.
constexpr HuffmanEntry Untouched = {0xEE, 0xEE, 0xEEEE};

bool IsUntouched(const HuffmanEntry& e) {
  return e.op == Untouched.op && e.bits == Untouched.bits && e.value == Untouched.value;
}

class HuffmanTableTest : public testing::Test {
 protected:
  // Plain symbols only (every symbol below 256 decodes to itself).
  int BuildPlain(const std::vector<uint16_t>& lengths, uint32_t requestedWidth, uint32_t room = 1u << 16) {
    width = requestedWidth;
    table.assign(room, Untouched);
    return HuffmanTable::Build(lengths.data(), uint32_t(lengths.size()), uint32_t(lengths.size()), nullptr, nullptr,
                               table.data(), width);
  }
  // How many entries from the start the build wrote (the tables lie in one run).
  uint32_t EntriesUsed() const {
    uint32_t used = uint32_t(table.size());
    while (used > 0 && IsUntouched(table[used - 1]))
      --used;
    return used;
  }

  std::vector<HuffmanEntry> table;
  uint32_t width = 0;
};

// The entry a code of the given length reaches, through a link when it has one, and the bits of
// the code it takes in all (a length's or distance's extra bits not counted); `after` stands for
// the input's bits that follow the code.
const HuffmanEntry* Lookup(const HuffmanEntry* root, uint32_t width, uint32_t code, uint32_t length,
                           uint32_t* totalBits, uint32_t after = 0) {
  uint32_t reversed = after << length;
  for (uint32_t i = 0; i < length; ++i)
    reversed |= ((code >> (length - 1 - i)) & 1) << i;
  const HuffmanEntry* entry = &root[reversed & ((1u << width) - 1)];
  uint32_t used = 0;
  if (entry->op > OpLiteral && entry->op != OpInvalid) {
    used = entry->bits;
    const uint32_t w = entry->op - OpLinkBase;
    entry = &root[entry->value + ((reversed >> used) & ((1u << w) - 1))];
    EXPECT_FALSE(entry->op > OpLiteral && entry->op != OpInvalid) << "a sub-table holds no links";
  }
  *totalBits = used + entry->bits - (entry->op <= OpMostExtraBits ? entry->op : 0);
  return entry;
}

// The two codes that are not complete but let a block go on still fill the whole first level
// of the width asked for, which the fast loop indexes with that width's mask.
TEST_F(HuffmanTableTest, EveryLengthZeroIsWidthZeroAndEveryEntryInvalid) {
  EXPECT_EQ(BuildPlain(std::vector<uint16_t>(19, 0), 7), HuffmanComplete);
  EXPECT_EQ(width, 0u);
  EXPECT_EQ(EntriesUsed(), 128u);
  for (uint32_t index = 0; index < 128; ++index)
    EXPECT_EQ(table[index].op, OpInvalid) << index;
}

TEST_F(HuffmanTableTest, OneCodeOfOneBitIsWidthOneWithEveryOddEntryInvalid) {
  std::vector<uint16_t> lengths(19, 0);
  lengths[5] = 1;
  EXPECT_EQ(BuildPlain(lengths, 7), HuffmanComplete);
  ASSERT_EQ(width, 1u);
  EXPECT_EQ(EntriesUsed(), 128u);
  for (uint32_t index = 0; index < 128; index += 2) {
    EXPECT_EQ(table[index].op, OpLiteral) << index;
    EXPECT_EQ(table[index].bits, 1) << index;
    EXPECT_EQ(table[index].value, 5) << index;
    EXPECT_EQ(table[index + 1].op, OpInvalid) << index;
    EXPECT_EQ(table[index + 1].bits, 1) << index;
  }
}

// Codes that no block may go on with: nothing is written.
TEST_F(HuffmanTableTest, IncompleteAndOverSubscribedCodesBuildNothing) {
  std::vector<uint16_t> incomplete(19, 0);
  incomplete[3] = 1;  // code 0
  incomplete[9] = 2;  // code 10; 11 unused
  EXPECT_EQ(BuildPlain(incomplete, 7), HuffmanIncomplete);
  EXPECT_EQ(EntriesUsed(), 0u);

  std::vector<uint16_t> deep(288, 0);
  deep[7] = 15;  // one code of fifteen bits: 32767 patterns unused
  EXPECT_EQ(BuildPlain(deep, 10), HuffmanIncomplete);
  EXPECT_EQ(EntriesUsed(), 0u);

  std::vector<uint16_t> over(19, 0);
  over[0] = over[1] = over[2] = 1;
  EXPECT_EQ(BuildPlain(over, 7), HuffmanOverSubscribed);
  EXPECT_EQ(EntriesUsed(), 0u);
}

TEST_F(HuffmanTableTest, WidthIsLoweredToTheLongestLengthWhileTheFirstLevelKeepsItsSize) {
  // 256 codes of length 8: a requested 9 becomes 8, one level of 512 entries, the second half
  // the first again.
  EXPECT_EQ(BuildPlain(std::vector<uint16_t>(256, 8), 9), HuffmanComplete);
  EXPECT_EQ(width, 8u);
  EXPECT_EQ(EntriesUsed(), 512u);
  for (uint32_t index = 0; index < 256; ++index)
    ASSERT_EQ(table[index + 256].value, table[index].value) << index;
  // Four codes of length 2 at a requested width of 1: two links to sub-tables of one bit.
  EXPECT_EQ(BuildPlain(std::vector<uint16_t>(4, 2), 1), HuffmanComplete);
  EXPECT_EQ(width, 1u);
  EXPECT_EQ(EntriesUsed(), 2u + 2 * 2);
  for (uint32_t code = 0; code < 4; ++code) {
    uint32_t bits;
    EXPECT_EQ(Lookup(table.data(), width, code, 2, &bits)->value, code);
    EXPECT_EQ(bits, 2u);
  }
}

TEST_F(HuffmanTableTest, FixedDistanceCodeLeavesThePatternsOf30And31Invalid) {
  const std::vector<uint16_t> lengths(32, 5);
  width = DistanceWidth;
  table.assign(1u << 16, Untouched);
  EXPECT_EQ(HuffmanTable::Build(lengths.data(), 32, 0, DistanceBase, DistanceExtra, table.data(), width),
            HuffmanComplete);
  ASSERT_EQ(width, 5u);
  EXPECT_EQ(EntriesUsed(), 1u << DistanceWidth);
  for (uint32_t symbol = 0; symbol < 32; ++symbol) {
    uint32_t bits;
    const HuffmanEntry* entry = Lookup(table.data(), width, symbol, 5, &bits);
    if (symbol < 30) {
      EXPECT_EQ(bits, 5u);
      EXPECT_EQ(entry->op, DistanceExtra[symbol]) << symbol;
      EXPECT_EQ(entry->bits, 5 + DistanceExtra[symbol]) << symbol;  // the code and its extra bits
      EXPECT_EQ(entry->value, DistanceBase[symbol]) << symbol;
    } else {
      EXPECT_EQ(entry->op, OpInvalid) << symbol;
    }
  }
}

// The fixed literal/length code in one level of 9 bits, and with a first level of 7 bits in
// sub-tables: one of one bit under each prefix of the eight-bit codes, of two bits under each
// prefix that nine-bit codes share.
TEST_F(HuffmanTableTest, FixedLiteralLengthCodeInOneLevelAndInSubTables) {
  std::vector<uint16_t> lengths(288);
  for (uint32_t s = 0; s < 288; ++s)
    lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  std::vector<uint32_t> wide(lengths.begin(), lengths.end());
  const std::vector<uint32_t> codes = CanonicalCodes(wide);
  for (uint32_t requested : {7u, 9u, LiteralWidth}) {
    SCOPED_TRACE(requested);
    width = requested;
    table.assign(1u << 16, Untouched);
    EXPECT_EQ(HuffmanTable::Build(lengths.data(), 288, 257, LengthBase, LengthExtra, table.data(), width),
              HuffmanComplete);
    ASSERT_EQ(width, std::min(requested, 9u));
    // 7 bits: 24 seven-bit codes in 128 entries; 152 eight-bit codes under 76 prefixes (1-bit
    // tables), 112 nine-bit codes under 28 prefixes (2-bit tables).
    EXPECT_EQ(EntriesUsed(), requested == 7 ? 128u + 76 * 2 + 28 * 4 : 1u << requested);
    for (uint32_t s = 0; s < 288; ++s) {
      uint32_t bits;
      const HuffmanEntry* entry = Lookup(table.data(), width, codes[s], lengths[s], &bits);
      if (entry->op != OpInvalid)  // an invalid entry's bits go unused
        EXPECT_EQ(bits, lengths[s]) << s;
      if (s < 256) {
        EXPECT_EQ(entry->op, OpLiteral);
        EXPECT_EQ(entry->value, s);
      } else if (s == 256) {
        EXPECT_EQ(entry->op, OpEndOfBlock);
      } else if (s >= 286) {
        EXPECT_EQ(entry->op, OpInvalid) << "extra-bit count 99 marks " << s;
      } else {
        EXPECT_EQ(entry->op, LengthExtra[s - 257]);
        EXPECT_EQ(entry->value, LengthBase[s - 257]);
      }
    }
  }
  // A link at 7 bits: bits is the first-level width, op 16 + the sub-table's width (1 for the
  // eight-bit codes of 0..143: code 00110000 has the 7-bit prefix 0011000, index 0001100
  // reversed), value where its sub-table starts.
  width = 7;
  table.assign(1u << 16, Untouched);
  HuffmanTable::Build(lengths.data(), 288, 257, LengthBase, LengthExtra, table.data(), width);
  const HuffmanEntry link = table[0x0C];
  EXPECT_EQ(link.op, OpLinkBase + 1);
  EXPECT_EQ(link.bits, 7);
  EXPECT_GE(link.value, 128);
}

// A complete code with up to n codes of at most 15 bits, made by splitting random leaves of a
// one-leaf tree; deep ones split the deepest leaf more often.
std::vector<uint16_t> RandomCompleteCode(Random& random, uint32_t n, bool deep) {
  std::vector<uint32_t> leaves = {0};
  const uint32_t wanted = 2 + random.Below(n - 1);
  while (leaves.size() < wanted) {
    uint32_t pick = random.Below(uint32_t(leaves.size()));
    if (deep && random.Below(2) == 0)
      pick = uint32_t(std::max_element(leaves.begin(), leaves.end()) - leaves.begin());
    if (leaves[pick] >= 15)
      break;
    const uint32_t depth = leaves[pick] + 1;
    leaves[pick] = depth;
    leaves.push_back(depth);
  }
  if (leaves.size() == 1)
    leaves[0] = 1;
  std::vector<uint16_t> lengths(n, 0);
  std::vector<uint32_t> symbols(n);
  for (uint32_t s = 0; s < n; ++s)
    symbols[s] = s;
  for (uint32_t i = 0; i < leaves.size(); ++i) {
    const uint32_t j = i + random.Below(n - i);
    std::swap(symbols[i], symbols[j]);
    lengths[symbols[i]] = uint16_t(leaves[i]);
  }
  return lengths;
}

// Random complete codes against a walk of their canonical codes, at any requested width, looked
// up with the width the build returned and with the one asked for, whatever bits follow.
TEST_F(HuffmanTableTest, EveryCodeOfRandomCodesReachesItsSymbol) {
  Random random(42);
  for (int round = 0; round < 300; ++round) {
    const uint32_t n = 2 + random.Below(287);
    const std::vector<uint16_t> lengths = RandomCompleteCode(random, n, round % 2 == 1);
    const uint32_t requested = 1 + random.Below(11);
    ASSERT_EQ(BuildPlain(lengths, requested), HuffmanComplete) << "round " << round;
    std::vector<uint32_t> wide(lengths.begin(), lengths.end());
    const std::vector<uint32_t> codes = CanonicalCodes(wide);
    for (uint32_t s = 0; s < n; ++s) {
      if (lengths[s] == 0)
        continue;
      uint32_t bits;
      const HuffmanEntry* entry = Lookup(table.data(), width, codes[s], lengths[s], &bits);
      ASSERT_EQ(entry->value, s) << "round " << round << " symbol " << s;
      ASSERT_EQ(bits, lengths[s]) << "round " << round << " symbol " << s;
      ASSERT_EQ(entry->op, s < 256 ? OpLiteral : OpEndOfBlock);
      const uint32_t after = random.Below(1u << 15);
      const HuffmanEntry* again = Lookup(table.data(), requested, codes[s], lengths[s], &bits, after);
      ASSERT_TRUE(again->op == entry->op && again->value == entry->value && bits == lengths[s])
          << "round " << round << " symbol " << s;
    }
    EXPECT_EQ(std::count_if(table.begin(), table.begin() + EntriesUsed(), IsUntouched), 0)
        << "a complete code writes every entry of its tables";
  }
}

// The decoder's table block holds the tables of every code a block can carry: random and deep
// codes of the decoder's symbol counts, at its widths, stay within the bounds.
TEST_F(HuffmanTableTest, CodesStayWithinTheBoundsOfTheTableBlock) {
  struct Code {
    uint32_t symbols, width, bound;
  };
  const Code kinds[] = {{19, CodeLengthWidth, CodeLengthEntries},
                        {286, LiteralWidth, LiteralEntries},
                        {288, LiteralWidth, LiteralEntries},
                        {30, DistanceWidth, DistanceEntries},
                        {32, DistanceWidth, DistanceEntries}};
  Random random(7);
  for (const Code& kind : kinds) {
    SCOPED_TRACE(kind.symbols);
    uint32_t most = 0;
    for (int round = 0; round < 400; ++round) {
      std::vector<uint16_t> lengths = RandomCompleteCode(random, kind.symbols, round % 2 == 1);
      if (kind.symbols == 19 && *std::max_element(lengths.begin(), lengths.end()) > 7)
        continue;  // code-length codes are at most 7 bits long
      ASSERT_EQ(BuildPlain(lengths, kind.width, 2 * kind.bound), HuffmanComplete);
      most = std::max(most, EntriesUsed());
    }
    EXPECT_LE(most, kind.bound);
  }
}

}  // namespace
