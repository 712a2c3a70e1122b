// The blocks of a stream: their headers, their tables and stored bytes; codes are decoded by
// the fast loop and the code-at-a-time path in turn.
#include <cstring>

#include "inflate/bit_input.h"
#include "inflate/inflate_steps.h"
#include "runtime/failure.h"
#include "runtime/host.h"

namespace {

constexpr uint32_t DynamicLengthSlots = 286 + 30;

// Stored blocks of an input in memory go straight to the output (stored_from_memory.cpp).
constexpr bool StoredStraightFromMemory = !DecoderBuiltForSize;

// A stored block's bytes: those already in the bit buffer one at a time, then runs straight
// from the input's chunk, and across the end of a chunk one at a time again (that refills).
int CopyStored(Inflater& z, BitInput& in, uint32_t& pos) {
  in.DropBits(in.count & 7);
  uint32_t length;
  if (!in.TakeBits(16, length) || !in.EnsureBits(16))
    return InflateInputExhausted;
  if (in.PeekBits(16) != (length ^ 0xFFFF))
    return InflateBadData;
  in.DropBits(16);
  if (StoredStraightFromMemory && z.Input->MemoryMode && z.FetchesPastEnd == 0) {
    const int result = StoredFromMemory(z, in, pos, length);
    if (result != InflateOk)
      return result;
  }
  uint8_t* const window = z.Window;
  while (length != 0) {
    if (in.count == 0 && in.available > 0) {
      in.buffer = 0;  // its bits above count were those of the bytes now copied
      uint32_t run = uint32_t(in.available);
      if (run > length)
        run = length;
      if (run > WindowSize - pos)
        run = WindowSize - pos;
      memcpy(window + pos, in.cursor, run);
      in.cursor += run;
      in.available -= int32_t(run);
      z.ByteReceiver = in.cursor[-1];
      length -= run;
      pos += run;
      if (pos == WindowSize) {
        if (!z.FlushWindow(WindowSize))
          return InflateOutputFull;
        pos = 0;
      }
      continue;
    }
    if (!in.EnsureBits(8))
      return InflateInputExhausted;
    const int result = PutByte(z, pos, uint8_t(in.buffer));
    if (result != InflateOk)
      return result;
    in.DropBits(8);
    --length;
  }
  return InflateOk;
}

// The block of tables for one block of codes; the build writes every entry it uses.
HuffmanEntry* AllocateTables(Inflater& z) {
  z.Tables = static_cast<HuffmanEntry*>(Host::AllocateUncleared(TableBlockEntries * sizeof(HuffmanEntry)));
  if (!z.Tables)
    Failure::Report(NotEnoughMemoryText, Win32Error::NotEnoughMemory);
  return z.Tables;
}

// The header of a dynamic block up to the code lengths of both codes: lengths receives the
// hlit literal/length lengths followed by the hdist distance lengths. The code-length code's
// table goes to the start of the block's tables.
int ReadCodeLengths(Inflater& z, BitInput& in, uint16_t* lengths, uint32_t& hlit, uint32_t& hdist) {
  uint32_t value;
  if (!in.TakeBits(5 + 5 + 4, value))  // HLIT, HDIST, HCLEN
    return InflateInputExhausted;
  hlit = (value & 31) + 257;
  hdist = ((value >> 5) & 31) + 1;
  const uint32_t hclen = (value >> 10) + 4;
  if (hlit > 286 || hdist > 30)
    return InflateBadData;

  for (uint32_t j = 0; j < 19; ++j)
    lengths[CodeLengthOrder[j]] = 0;
  for (uint32_t j = 0; j < hclen; ++j) {
    if (!in.TakeBits(3, value))
      return InflateInputExhausted;
    lengths[CodeLengthOrder[j]] = uint16_t(value);
  }

  HuffmanEntry* const table = AllocateTables(z);
  uint32_t width = CodeLengthWidth;
  const int built = HuffmanTable::Build(lengths, 19, 19, nullptr, nullptr, table, width);
  if (built != HuffmanComplete)
    return BlockResultOfBuild(built);
  if (width == 0)
    return InflateBadData;  // no code-length code at all

  const uint32_t total = hlit + hdist;
  uint32_t previous = 0;
  for (uint32_t position = 0; position < total;) {
    if (!in.EnsureBits(width))
      return InflateInputExhausted;
    const HuffmanEntry entry = table[in.PeekBits(width)];
    in.DropBits(entry.bits);
    const uint32_t symbol = entry.value;
    if (symbol < 16) {
      lengths[position++] = uint16_t(symbol);
      previous = symbol;
      continue;
    }
    // 16: the previous length 3..6 times (2 bits); 17: zeros 3..10 times (3 bits); 18: zeros
    // 11..138 times (7 bits).
    static const uint8_t repeatBits[3] = {2, 3, 7}, repeatBase[3] = {3, 3, 11};
    if (!in.TakeBits(repeatBits[symbol - 16], value))
      return InflateInputExhausted;
    uint32_t repeat = value + repeatBase[symbol - 16];
    if (symbol != 16)
      previous = 0;
    const uint32_t fill = previous;
    if (position + repeat > total)
      return InflateBadData;
    while (repeat-- != 0)
      lengths[position++] = uint16_t(fill);
  }
  return InflateOk;
}

}  // namespace

int Inflater::Run(ArchiveInput& input, OutputBuffer& output) {
  Input = &input;
  Output = &output;
  WindowPos = 0;
  Delivered = 0;
  StoredRunCount = 0;
  BitCount = 0;
  BitBuffer = 0;
  FetchesPastEnd = 0;
  uint32_t isFinal = 0;
  int result;
  do
    result = DecodeBlock(isFinal);
  while (result == InflateOk && !isFinal);
  // Bytes fetched past the end stand above every real bit in the buffer: if fewer bits are
  // left than were fetched that way, the stream used bits it does not have.
  if (result == InflateOk)
    result = BitCount < FetchesPastEnd * 8 ? InflateInputExhausted
             : FlushWindow(WindowPos)     ? InflateOk
                                          : InflateOutputFull;
  if (StoredStraightFromMemory)
    TakeStoredIntoWindow(WindowPos);  // the window keeps the stream's last bytes
  return result;
}

int Inflater::DecodeBlock(uint32_t& isFinal) {
  BitInput in(*this);
  uint32_t header = 0;
  const bool read = in.TakeBits(3, header);  // the final-block bit, then two bits of type
  in.StoreTo(*this);
  if (!read)
    return InflateInputExhausted;
  isFinal = header & 1;
  if (StoredStraightFromMemory && header >> 1 != 0)
    TakeStoredIntoWindow(WindowPos);  // codes may refer to stored bytes not yet in the window
  switch (header >> 1) {
    case 0:
      return StoredBlock();
    case 1:
      return FixedBlock();
    case 2:
      return DynamicBlock();
    default:
      return InflateBadCode;
  }
}

int Inflater::StoredBlock() {
  BitInput in(*this);
  uint32_t pos = WindowPos;
  const int result = CopyStored(*this, in, pos);
  in.StoreTo(*this);
  WindowPos = uint16_t(pos);
  return result;
}

int Inflater::FixedBlock() {
  AllocateTables(*this);
  const int result = FixedTables();
  ReleaseTables();
  return result;
}

int Inflater::FixedTables() {
  HuffmanEntry* const literals = Tables + CodeLengthEntries;
  HuffmanEntry* const distances = literals + LiteralEntries;
  uint16_t lengths[288];
  uint32_t symbol;
  for (symbol = 0; symbol < 288; ++symbol)
    lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
  uint32_t literalWidth = LiteralWidth;
  HuffmanTable::Build(lengths, 288, 257, LengthBase, LengthExtra, literals, literalWidth);
  // All 32 patterns of five bits: those of 30 and 31 decode as invalid distances.
  for (symbol = 0; symbol < 32; ++symbol)
    lengths[symbol] = 5;
  uint32_t distanceWidth = DistanceWidth;
  HuffmanTable::Build(lengths, 32, 0, DistanceBase, DistanceExtra, distances, distanceWidth);
  return DecodeCodes(literals, literalWidth, distanceWidth);
}

int Inflater::DynamicBlock() {
  const int result = DynamicTables();
  ReleaseTables();
  return result;
}

int Inflater::DynamicTables() {
  uint16_t lengths[DynamicLengthSlots];
  uint32_t hlit, hdist;
  BitInput in(*this);
  int result = ReadCodeLengths(*this, in, lengths, hlit, hdist);
  in.StoreTo(*this);
  if (result != InflateOk)
    return result;

  HuffmanEntry* const literals = Tables + CodeLengthEntries;
  HuffmanEntry* const distances = literals + LiteralEntries;
  uint32_t literalWidth = LiteralWidth;
  result = HuffmanTable::Build(lengths, hlit, 257, LengthBase, LengthExtra, literals, literalWidth);
  if (result != HuffmanComplete)
    return BlockResultOfBuild(result);
  if (literalWidth == 0)
    return InflateBadData;  // no literal/length code: not even an end of block

  uint32_t distanceWidth = DistanceWidth;
  result = HuffmanTable::Build(lengths + hlit, hdist, 0, DistanceBase, DistanceExtra, distances, distanceWidth);
  if (result != HuffmanComplete)
    return BlockResultOfBuild(result);
  return DecodeCodes(literals, literalWidth, distanceWidth);
}

int Inflater::DecodeCodes(const HuffmanEntry* literals, uint32_t literalWidth, uint32_t distanceWidth) {
  const CodeTables tables = {literals, literalWidth, distanceWidth};
  for (;;) {
    int result = DecodeWithRoom(*this, tables);
    if (result == KeepDecoding)
      result = DecodeOneCode(*this, tables);
    if (result != KeepDecoding)
      return result;
  }
}
