// Streams written bit by bit for the cases no encoder makes: bad headers, bad codes, edge
// lengths and distances, the window's end, and the decoder's own bounds.
#include <gtest/gtest.h>
#include <zlib.h>

#include <setjmp.h>

#include <functional>
#include <string>

#include "runtime/failure.h"
#include "runtime/host_posix.h"
#include "runtime/run_ui_posix.h"
#include "runtime/scoped_hook.h"
#include "unit/inflate/deflate_test_support.h"

using namespace deflate_test;

namespace {

// The code-length alphabet's order of transmission.
const uint32_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Reference model of the output: literal bytes and matches copied one byte at a time, with a
// zero-filled history before the start (what the decoder's fresh window holds).
struct Expected {
  Bytes bytes;
  Bytes storedBeforeFailure;  // a failing stream from memory: its stored bytes before the failure
  void Literal(uint8_t b) { bytes.push_back(b); }
  void Match(uint32_t distance, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i)
      bytes.push_back(bytes.size() >= distance ? bytes[bytes.size() - distance] : 0);
  }
};

// A dynamic block header with a chosen code-length code and a chosen sequence of code-length
// symbols (with their repeat values).
struct CodeLengthSymbol {
  uint32_t symbol;
  uint32_t repeatValue;  // for 16, 17, 18: the value of the repeat field
};

void DynamicHeaderWith(BitWriter& w, uint32_t hlit, uint32_t hdist, const std::vector<uint32_t>& clLengths,
                       const std::vector<CodeLengthSymbol>& sequence) {
  const std::vector<uint32_t> clCodes = CanonicalCodes(clLengths);
  w.Bits(hlit - 257, 5);  // HLIT
  w.Bits(hdist - 1, 5);   // HDIST
  w.Bits(19 - 4, 4);      // HCLEN: all 19
  for (uint32_t j = 0; j < 19; ++j)
    w.Bits(clLengths[kOrder[j]], 3);  // code-length code lengths
  for (const CodeLengthSymbol& c : sequence) {
    w.Code(clCodes[c.symbol], clLengths[c.symbol]);  // a code-length symbol
    if (c.symbol == 16)
      w.Bits(c.repeatValue, 2);  // repeat previous 3 + value times
    else if (c.symbol == 17)
      w.Bits(c.repeatValue, 3);  // zeros, 3 + value times
    else if (c.symbol == 18)
      w.Bits(c.repeatValue, 7);  // zeros, 11 + value times
  }
}

// Literal/length lengths of a complete code: literals 'a'..'g' (3 bits each), the end of block
// and the length symbol 257 (4 bits each).
std::vector<uint32_t> SmallLiteralLengths() {
  std::vector<uint32_t> lengths(286, 0);
  for (uint32_t c = 'a'; c <= 'g'; ++c)
    lengths[c] = 3;
  lengths[256] = 4;
  lengths[257] = 4;
  return lengths;
}

struct HandmadeCase {
  const char* name;
  std::function<Bytes(Expected&)> build;
  int result;
};

Bytes FixedEmpty(Expected&) {
  BitWriter w;
  w.Bits(1, 1);             // BFINAL
  w.Bits(1, 2);             // BTYPE: fixed
  FixedLiteral(w, 256);     // end of block
  return w.Finish();
}

Bytes BlockType3(Expected&) {
  BitWriter w;
  w.Bits(1, 1);  // BFINAL
  w.Bits(3, 2);  // BTYPE: reserved
  w.Bits(0, 16);
  return w.Finish();
}

Bytes StoredBadComplement(Expected&) {
  BitWriter w;
  w.Bits(1, 1);                 // BFINAL
  w.Bits(0, 2);                 // BTYPE: stored
  w.AlignToByte();
  w.Bits(3, 16);                // LEN
  w.Bits(0xFFFC ^ 0x0100, 16);  // NLEN: not the complement
  w.Byte('x').Byte('y').Byte('z');
  return w.Finish();
}

Bytes StoredEmpty(Expected&) {
  BitWriter w;
  w.Bits(1, 1);       // BFINAL
  w.Bits(0, 2);       // BTYPE: stored
  w.AlignToByte();
  w.Bits(0, 16);      // LEN
  w.Bits(0xFFFF, 16); // NLEN
  return w.Finish();
}

Bytes StoredMidByte(Expected& e) {
  BitWriter w;
  w.Bits(0, 1);          // BFINAL: no
  w.Bits(1, 2);          // BTYPE: fixed
  FixedLiteral(w, 'A');  // literal
  FixedLiteral(w, 256);  // end of block: 18 bits so far
  w.Bits(1, 1);          // BFINAL
  w.Bits(0, 2);          // BTYPE: stored, starting at bit 18
  w.AlignToByte();       // the rest of the byte is skipped
  w.Bits(2, 16);         // LEN
  w.Bits(0xFFFD, 16);    // NLEN
  w.Byte('B').Byte('C');
  e.Literal('A');
  e.Literal('B');
  e.Literal('C');
  return w.Finish();
}

Bytes DynamicCounts(uint32_t hlitField, uint32_t hdistField) {
  BitWriter w;
  w.Bits(1, 1);           // BFINAL
  w.Bits(2, 2);           // BTYPE: dynamic
  w.Bits(hlitField, 5);   // HLIT - 257
  w.Bits(hdistField, 5);  // HDIST - 1
  w.Bits(15, 4);          // HCLEN - 4
  for (int j = 0; j < 19; ++j)
    w.Bits(4, 3);         // code-length code lengths (unused)
  w.Bits(0, 32);
  return w.Finish();
}

// A code-length code given by its lengths, followed by zeros.
Bytes CodeLengthCode(const std::vector<uint32_t>& clLengths) {
  BitWriter w;
  w.Bits(1, 1);   // BFINAL
  w.Bits(2, 2);   // BTYPE: dynamic
  w.Bits(0, 5);   // HLIT: 257
  w.Bits(0, 5);   // HDIST: 1
  w.Bits(15, 4);  // HCLEN: 19
  for (uint32_t j = 0; j < 19; ++j)
    w.Bits(clLengths[kOrder[j]], 3);  // code-length code lengths
  w.Bits(0, 32);
  return w.Finish();
}

std::vector<uint32_t> ClLengths(std::initializer_list<std::pair<uint32_t, uint32_t>> symbolLengths) {
  std::vector<uint32_t> lengths(19, 0);
  for (auto [symbol, length] : symbolLengths)
    lengths[symbol] = length;
  return lengths;
}

// A dynamic block with the given codes that sends "abc", a match (distance 3, length 3) when the
// distance code allows one, and the end of block.
Bytes DynamicWith(const std::vector<uint32_t>& literalLengths, const std::vector<uint32_t>& distanceLengths,
                  bool withMatch, Expected& e) {
  BitWriter w;
  w.Bits(1, 1);  // BFINAL
  w.Bits(2, 2);  // BTYPE: dynamic
  DynamicHeader(w, literalLengths, distanceLengths);
  const std::vector<uint32_t> lit = CanonicalCodes(literalLengths);
  const std::vector<uint32_t> dist = CanonicalCodes(distanceLengths);
  for (uint32_t c : {'a', 'b', 'c'}) {
    w.Code(lit[c], literalLengths[c]);  // literal
    e.Literal(uint8_t(c));
  }
  if (withMatch) {
    w.Code(lit[257], literalLengths[257]);  // length 3
    if (distanceLengths.size() > 2 && distanceLengths[2] != 0)
      w.Code(dist[2], distanceLengths[2]);  // distance 3 (symbol 2)
    else
      w.Bits(0, 8);                         // no distance code to send
    e.Match(3, 3);
  }
  w.Code(lit[256], literalLengths[256]);  // end of block
  return w.Finish();
}

std::vector<uint32_t> DistanceLengths(std::initializer_list<std::pair<uint32_t, uint32_t>> symbolLengths,
                                      uint32_t count = 30) {
  std::vector<uint32_t> lengths(count, 0);
  for (auto [symbol, length] : symbolLengths)
    lengths[symbol] = length;
  return lengths;
}

Bytes FixedWithSymbol(uint32_t literal, int distanceSymbol) {
  BitWriter w;
  w.Bits(1, 1);  // BFINAL
  w.Bits(1, 2);  // BTYPE: fixed
  FixedLiteral(w, 'q');
  FixedLiteral(w, literal);               // a literal/length symbol
  if (distanceSymbol >= 0)
    w.Code(uint32_t(distanceSymbol), 5);  // distance code
  w.Bits(0, 13);                          // extra bits
  FixedLiteral(w, 256);
  return w.Finish();
}

// A stored block (not the last) of length random bytes, which the expected output receives.
void StoredRandomBlock(BitWriter& w, Random& random, uint32_t length, Expected& e) {
  w.Bits(0, 1);  // BFINAL: no
  w.Bits(0, 2);  // BTYPE: stored
  w.AlignToByte();
  w.Bits(length, 16);           // LEN
  w.Bits(length ^ 0xFFFF, 16);  // NLEN
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t b = uint8_t(random.Next());
    w.Byte(b);
    e.Literal(b);
  }
}

// Stored data up to a position, then a fixed block with one match.
Bytes StoredThenMatch(uint32_t storedBytes, uint32_t distanceSymbol, uint32_t distanceExtra, uint32_t extraBits,
                      uint32_t distance, Expected& e) {
  BitWriter w;
  Random random(5);
  StoredRandomBlock(w, random, storedBytes, e);
  w.Bits(1, 1);                        // BFINAL
  w.Bits(1, 2);                        // BTYPE: fixed
  FixedLiteral(w, 285);                // length 258
  w.Code(distanceSymbol, 5);           // distance code
  w.Bits(distanceExtra, extraBits);    // distance extra bits
  FixedLiteral(w, 256);                // end of block
  e.Match(distance, 258);
  return w.Finish();
}

const HandmadeCase kCases[] = {
    {"EmptyFixedBlock", FixedEmpty, InflateOk},
    {"BlockType3", BlockType3, InflateBadCode},
    {"StoredWrongComplement", StoredBadComplement, InflateBadData},
    {"StoredLengthZero", StoredEmpty, InflateOk},
    {"StoredStartingMidByte", StoredMidByte, InflateOk},
    {"Hlit287", [](Expected&) { return DynamicCounts(30, 0); }, InflateBadData},
    {"Hlit288", [](Expected&) { return DynamicCounts(31, 0); }, InflateBadData},
    {"Hdist31", [](Expected&) { return DynamicCounts(0, 30); }, InflateBadData},
    {"Hdist32", [](Expected&) { return DynamicCounts(0, 31); }, InflateBadData},
    {"CodeLengthCodeIncomplete", [](Expected&) { return CodeLengthCode(ClLengths({{0, 2}, {8, 2}})); }, InflateBadData},
    {"CodeLengthCodeOverSubscribed",
     [](Expected&) { return CodeLengthCode(ClLengths({{0, 1}, {8, 1}, {18, 1}})); }, InflateBadCode},
    {"CodeLengthCodeEmpty", [](Expected&) { return CodeLengthCode(std::vector<uint32_t>(19, 0)); }, InflateBadData},
    {"RepeatPastTheLastLength",
     [](Expected&) {
       BitWriter w;
       w.Bits(1, 1);  // BFINAL
       w.Bits(2, 2);  // BTYPE: dynamic
       // 258 lengths: 18 (138 zeros), 18 (119 zeros), then 17 (3 zeros) runs 2 past the end.
       DynamicHeaderWith(w, 257, 1, ClLengths({{1, 2}, {16, 2}, {17, 2}, {18, 2}}),
                         {{18, 127}, {18, 108}, {17, 0}});
       return w.Finish();
     },
     InflateBadData},
    {"RepeatPreviousAsFirstSymbolStoresZeros",
     [](Expected& e) {
       // Lengths: 'a' (97) and 256 one bit each, everything else 0; the distance code is empty.
       BitWriter w;
       w.Bits(1, 1);  // BFINAL
       w.Bits(2, 2);  // BTYPE: dynamic
       DynamicHeaderWith(w, 257, 1, ClLengths({{0, 2}, {1, 2}, {16, 3}, {17, 3}, {18, 2}}),
                         {{16, 0},     // 3 x the previous length, none yet: zeros for 0..2
                          {18, 83},    // 94 zeros: 3..96
                          {1, 0},      // 'a': 1
                          {18, 127},   // 138 zeros: 98..235
                          {17, 7},     // 10 zeros: 236..245
                          {17, 7},     // 10 zeros: 246..255
                          {1, 0},      // 256: 1
                          {0, 0}});    // distance symbol 0: no code
       w.Code(0, 1);  // 'a'
       w.Code(0, 1);  // 'a'
       w.Code(1, 1);  // end of block
       e.Literal('a');
       e.Literal('a');
       return w.Finish();
     },
     InflateOk},
    {"LiteralLengthCodeIncomplete",
     [](Expected& e) {
       std::vector<uint32_t> lit = SmallLiteralLengths();
       lit[257] = 0;
       return DynamicWith(lit, DistanceLengths({{2, 1}, {3, 1}}), false, e);
     },
     InflateBadData},
    {"LiteralLengthCodeOverSubscribed",
     [](Expected& e) {
       std::vector<uint32_t> lit = SmallLiteralLengths();
       lit['x'] = 3;
       return DynamicWith(lit, DistanceLengths({{2, 1}, {3, 1}}), false, e);
     },
     InflateBadCode},
    {"LiteralLengthCodeEmpty",
     [](Expected& e) { return DynamicWith(std::vector<uint32_t>(257, 0), DistanceLengths({{2, 1}, {3, 1}}), false, e); },
     InflateBadData},
    {"DistanceCodeOverSubscribed",
     [](Expected& e) { return DynamicWith(SmallLiteralLengths(), DistanceLengths({{1, 1}, {2, 1}, {3, 1}}), true, e); },
     InflateBadCode},
    {"DistanceLengthsOneAndTwoRejected",
     [](Expected& e) { return DynamicWith(SmallLiteralLengths(), DistanceLengths({{2, 1}, {3, 2}}), true, e); },
     InflateBadData},
    {"SingleOneBitDistanceCodeAccepted",
     [](Expected& e) { return DynamicWith(SmallLiteralLengths(), DistanceLengths({{2, 1}}), true, e); }, InflateOk},
    {"EmptyDistanceCodeWithoutMatches",
     [](Expected& e) { return DynamicWith(SmallLiteralLengths(), DistanceLengths({}, 1), false, e); }, InflateOk},
    {"EmptyDistanceCodeWithAMatch",
     [](Expected& e) {
       Bytes s = DynamicWith(SmallLiteralLengths(), DistanceLengths({}, 1), true, e);
       e.bytes.clear();
       return s;
     },
     InflateBadData},
    {"FixedLiteralLength286", [](Expected&) { return FixedWithSymbol(286, -1); }, InflateBadData},
    {"FixedLiteralLength287", [](Expected&) { return FixedWithSymbol(287, -1); }, InflateBadData},
    {"FixedDistance30", [](Expected&) { return FixedWithSymbol(257, 30); }, InflateBadData},
    {"FixedDistance31", [](Expected&) { return FixedWithSymbol(257, 31); }, InflateBadData},
    {"DistanceBeforeTheStartReadsZeros",
     [](Expected& e) {
       BitWriter w;
       w.Bits(1, 1);          // BFINAL
       w.Bits(1, 2);          // BTYPE: fixed
       FixedLiteral(w, 257);  // length 3
       w.Code(4, 5);          // distance symbol 4: 5 + 1 extra bit
       w.Bits(0, 1);          // distance 5
       FixedLiteral(w, 256);
       e.Match(5, 3);
       return w.Finish();
     },
     InflateOk},
    {"Distance1Length258",
     [](Expected& e) {
       BitWriter w;
       w.Bits(1, 1);          // BFINAL
       w.Bits(1, 2);          // BTYPE: fixed
       FixedLiteral(w, 'x');
       FixedLiteral(w, 285);  // length 258
       w.Code(0, 5);          // distance 1
       FixedLiteral(w, 256);
       e.Literal('x');
       e.Match(1, 258);
       return w.Finish();
     },
     InflateOk},
    // 32778 bytes out: the window has wrapped to position 10. Distance 20 takes its source from
    // the window's last 10 bytes, then from position 0.
    {"MatchSourceAcrossTheWindowEnd",
     [](Expected& e) { return StoredThenMatch(32778, 8, 3, 3, 20, e); }, InflateOk},
    // 32700 bytes out: a match of 258 fills the window at its 68th byte and goes on at 0.
    {"FlushInTheMiddleOfAMatch",
     [](Expected& e) { return StoredThenMatch(32700, 13, 3, 5, 100, e); }, InflateOk},
    // A block fails after a stored block: what the window holds is never delivered.
    {"FailedBlockDeliversNothingSinceTheLastFlush",
     [](Expected& e) {
       BitWriter w;
       w.Bits(0, 1);  // BFINAL: no
       w.Bits(0, 2);  // BTYPE: stored
       w.AlignToByte();
       w.Bits(3, 16);       // LEN
       w.Bits(0xFFFC, 16);  // NLEN
       w.Byte('a').Byte('b').Byte('c');
       w.Bits(1, 1);  // BFINAL
       w.Bits(3, 2);  // BTYPE: reserved
       w.Bits(0, 8);
       e.storedBeforeFailure = {'a', 'b', 'c'};
       return w.Finish();
     },
     InflateBadCode},
};

class HandmadeStreams : public testing::TestWithParam<HandmadeCase> {};

// Entry data from a file, in chunks, as the program extracts it; then the same stream lying whole
// in memory, where stored blocks go to the output at once (natively; the stub leaves that out):
// a failed stream has then delivered the stored bytes before the failure, and nothing else
// since the last full window.
TEST_P(HandmadeStreams, ResultAndOutput) {
  Expected expected;
  const Bytes stream = GetParam().build(expected);
  {
    DecoderRig rig;
    EXPECT_EQ(rig.DecodeFromFile(stream, 3), GetParam().result) << "from a file";
    if (GetParam().result == InflateOk)
      EXPECT_TRUE(rig.output == expected.bytes) << rig.output.size() << " bytes, expected " << expected.bytes.size();
    else
      EXPECT_TRUE(rig.output.empty()) << "a failed stream delivers no bytes since the last full window";
  }
  DecoderRig rig;
  EXPECT_EQ(rig.DecodeToSink(stream), GetParam().result) << "from memory";
  if (GetParam().result == InflateOk)
    EXPECT_TRUE(rig.output == expected.bytes) << rig.output.size() << " bytes, expected " << expected.bytes.size();
  else
#ifdef TVX_DECODER_AS_IN_STUB
    EXPECT_TRUE(rig.output.empty()) << "the stub's form takes stored bytes through the window";
#else
    EXPECT_TRUE(rig.output == expected.storedBeforeFailure) << rig.output.size() << " bytes";
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, HandmadeStreams, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<HandmadeCase>& info) { return info.param.name; });

TEST(WindowFlushes, ExactlyOneWindowIsFlushedOnceWhileDecoding) {
  const Bytes data = SampleData(DataKind::Text, WindowSize, 3);
  DecoderRig rig;
  ASSERT_EQ(rig.DecodeToSink(ZlibRaw(data, 6)), InflateOk);
  EXPECT_TRUE(rig.output == data);
  EXPECT_EQ(rig.pieces.size(), WindowSize / OutputPieceSize) << "sixteen full pieces, nothing left over";
  EXPECT_EQ(outputBuffer.Fill, 0u);
}

// A length and a distance in a fixed block.
void FixedMatch(BitWriter& w, uint32_t length, uint32_t distance) {
  uint32_t symbol = 28;
  while (LengthBase[symbol] > length)
    --symbol;
  FixedLiteral(w, 257 + symbol);                          // length symbol
  w.Bits(length - LengthBase[symbol], LengthExtra[symbol]);  // its extra bits
  uint32_t code = 29;
  while (DistanceBase[code] > distance)
    --code;
  w.Code(code, 5);                                           // distance code
  w.Bits(distance - DistanceBase[code], DistanceExtra[code]);  // its extra bits
}

// Runs of stored blocks, short and long (more of them than the decoder keeps aside, and more
// bytes than the window), then codes whose matches reach back into them, up to the window's
// full 32768 bytes; then stored blocks again to end the stream. From memory the stored bytes
// reach the window only when the codes need them, and at the end of the stream; from a file
// they pass through it. Both, and memory mode, give the same bytes.
TEST(StoredRuns, LaterMatchesFindTheirBytesInTheWindow) {
  const std::vector<std::vector<uint32_t>> runs = {
      {1, 2, 5000, 3, 40000, 7, 1, 20000, 100, 9},  // the last 32768 bytes span five blocks
      {65535, 1},                                   // one block longer than the window
      {30000},                                      // less than a window in all
      {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},         // many tiny ones
  };
  for (const std::vector<uint32_t>& lengths : runs) {
    SCOPED_TRACE(testing::PrintToString(lengths));
    BitWriter w;
    Expected e;
    Random random(lengths.size());
    for (int round = 0; round < 2; ++round) {
      for (uint32_t length : lengths) {
        StoredRandomBlock(w, random, length, e);
      }
      w.Bits(round, 1);  // BFINAL in the second round
      w.Bits(1, 2);      // BTYPE: fixed
      for (const auto& [length, distance] : std::vector<std::pair<uint32_t, uint32_t>>{
               {258, 32768}, {10, 32767}, {20, 1}, {258, 25000}, {3, 40}, {100, 32000}, {258, 9}}) {
        FixedMatch(w, length, distance);
        e.Match(distance, length);
      }
      FixedLiteral(w, 'z');
      e.Literal('z');
      FixedLiteral(w, 256);  // end of block
    }
    const Bytes stream = w.Finish();
    {
      DecoderRig rig;
      ASSERT_EQ(rig.DecodeToSink(stream), InflateOk);
      EXPECT_TRUE(rig.output == e.bytes) << "from memory";
    }
    {
      DecoderRig rig;
      ASSERT_EQ(rig.DecodeFromFile(stream, 5), InflateOk);
      EXPECT_TRUE(rig.output == e.bytes) << "from a file";
    }
    DecoderRig rig;
    ASSERT_EQ(rig.DecodeInMemory(stream, e.bytes.size()), InflateOk);
    EXPECT_TRUE(rig.output == e.bytes) << "memory mode";
    // The window keeps the stream's last 32768 bytes, from memory as from a file.
    const size_t size = e.bytes.size();
    for (size_t back = 1; back <= std::min<size_t>(size, WindowSize); back += 997)
      ASSERT_EQ(inflater.Window[(size - back) % WindowSize], e.bytes[size - back]) << back << " bytes back";
  }
}

// Memory mode: the output stops at the end of the caller's block; the guard bytes behind it
// stay as they were and the decoder stops.
TEST(MemoryMode, OutputNeverPassesTheCallersBlock) {
  const Bytes data = SampleData(DataKind::Text, 100000, 4);
  const Bytes stream = ZlibRaw(data, 6);
  for (size_t blockSize : {size_t(0), size_t(1), size_t(4295), size_t(32767), size_t(32768), size_t(99999)}) {
    SCOPED_TRACE(blockSize);
    DecoderRig rig;
    EXPECT_EQ(rig.DecodeInMemory(stream, blockSize), InflateOutputFull);
    EXPECT_TRUE(rig.overflowed);
    EXPECT_TRUE(rig.guardsIntact);
    EXPECT_EQ(rig.output.size(), blockSize);
    EXPECT_TRUE(std::equal(rig.output.begin(), rig.output.end(), data.begin()));
  }
}

// A stream cut short anywhere ends with a non-zero result, having delivered at most a prefix of
// the original; the same holds whichever way the input arrives.
TEST(TruncatedStreams, EndNonZeroWithAPrefixOfTheOutput) {
  for (DataKind kind : {DataKind::Text, DataKind::Binary, DataKind::Random}) {
    const Bytes data = SampleData(kind, 70000, 8);
    const Bytes stream = ZlibRaw(data, kind == DataKind::Random ? 0 : 6);
    for (size_t cut = 0; cut < stream.size(); cut += 1 + cut / 7) {
      const Bytes truncated(stream.begin(), stream.begin() + long(cut));
      DecoderRig rig;
      const int result = rig.DecodeToSink(truncated);
      ASSERT_NE(result, InflateOk) << DataKindName(kind) << " cut at " << cut << " of " << stream.size();
      ASSERT_LE(rig.output.size(), data.size());
      ASSERT_TRUE(std::equal(rig.output.begin(), rig.output.end(), data.begin()))
          << DataKindName(kind) << " cut at " << cut;
    }
  }
}

// A valid stream needs no more input than its own bytes: decoded from a file entry of exactly
// its size, and from a memory block of exactly its size, it succeeds (the oracle tests cover
// many encoders; here the smallest streams, where the look-ahead matters most).
TEST(TruncatedStreams, TheLastByteOfAValidStreamIsEnough) {
  for (size_t size : {size_t(0), size_t(1), size_t(2), size_t(5), size_t(300)}) {
    const Bytes data = SampleData(DataKind::Text, size, 9);
    for (int level : {0, 1, 9}) {
      const Bytes stream = ZlibRaw(data, level);
      DecoderRig rig;
      EXPECT_EQ(rig.DecodeToSink(stream), InflateOk) << size << " bytes, level " << level;
      EXPECT_TRUE(rig.output == data);
      EXPECT_EQ(rig.DecodeFromFile(stream, 1), InflateOk);
      EXPECT_TRUE(rig.output == data);
    }
  }
}

// A sink that unwinds (a failed write, or the user's abort) leaves the block's tables to
// ReleaseTables, which the run's abort path calls.
TEST(Unwinding, TablesOfTheInterruptedBlockAreReleasedByReleaseTables) {
  static AbortPoint point;
  static int allocated, released;
  allocated = released = 0;
  ScopedHook allocate(HostPosix::AllocateHook, [](uint32_t size) -> void* { ++allocated; return calloc(1, size); });
  ScopedHook release(HostPosix::ReleaseHook, [](void* block) { ++released; free(block); });
  const Bytes data = SampleData(DataKind::Text, 200000, 10);
  const Bytes stream = ZlibRaw(data, 6);
  {
    DecoderRig rig;
    rig.afterPiece = [] { longjmp(point.Where, 2); };
    if (setjmp(point.Where) == 0) {
      rig.DecodeToSink(stream);
      ADD_FAILURE() << "the sink did not unwind";
    }
    EXPECT_NE(inflater.Tables, nullptr) << "the interrupted block still holds its tables";
    EXPECT_GT(allocated, released);
    inflater.ReleaseTables();
    EXPECT_EQ(allocated, released);
  }
}

// An allocation of a block's tables that fails is reported as "not enough memory", in the
// first block as in a later one, dynamic or fixed; the tables of the blocks before it were
// released, and ReleaseTables leaves nothing behind, so nothing leaks.
TEST(Unwinding, AllocationFailureOfABlocksTablesLeaksNothing) {
  static int allocated, released, failAt;
  ScopedHook allocate(HostPosix::AllocateHook, [](uint32_t size) -> void* {
    if (allocated + 1 == failAt)
      return nullptr;
    ++allocated;
    return calloc(1, size);
  });
  ScopedHook release(HostPosix::ReleaseHook, [](void* block) { ++released; free(block); });
  for (int strategy : {Z_FIXED, Z_DEFAULT_STRATEGY}) {
    SCOPED_TRACE(strategy == Z_FIXED ? "fixed blocks" : "dynamic blocks");
    const Bytes stream = ZlibRaw(SampleData(DataKind::Binary, 300000, 11), 9, strategy);
    failAt = 0;
    allocated = released = 0;
    {
      DecoderRig rig;
      ASSERT_EQ(rig.DecodeToSink(stream), InflateOk);
    }
    const int blocks = allocated;
    ASSERT_GE(blocks, 2) << "one table block per block of codes";
    EXPECT_EQ(released, blocks);
    for (failAt = 1; failAt <= blocks; ++failAt) {
      SCOPED_TRACE(failAt);
      allocated = released = 0;
      runUiRecorder.Reset();
      AbortPoint point;
      Failure::Current = &point;
      DecoderRig rig;
      volatile int code = setjmp(point.Where);
      if (code == 0) {
        rig.DecodeToSink(stream);
        ADD_FAILURE() << "the decoder returned";
      }
      Failure::Current = nullptr;
      EXPECT_EQ(code, 2);
      ASSERT_EQ(runUiRecorder.shownCount, 1);
      EXPECT_STREQ(runUiRecorder.shown[0].text, "not enough memory");
      EXPECT_EQ(inflater.Tables, nullptr) << "no block is held when its allocation failed";
      inflater.ReleaseTables();
      EXPECT_EQ(allocated, released);
    }
  }
}

}  // namespace
