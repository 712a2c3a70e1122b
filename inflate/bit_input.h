#pragma once
// The decoder's bit input (see Inflater for how bytes are taken), shared by its files.
#include <cstdint>
#include <cstring>

#include "inflate/inflater.h"

// The bit buffer the decoder works with, one register wide (the state keeps it as a BitWord).
#ifdef TVX_DECODER_AS_IN_STUB
using Word = uint32_t;
#else
using Word = BitWord;
#endif
constexpr uint32_t WordBits = sizeof(Word) * 8;
// What a fill from the chunk leaves at hand at least.
constexpr uint32_t FilledBits = WordBits - 8;

// Called when the input's buffer is used up: hands the cursor back and fetches through
// NextByte, which refills, into the decoder's receiver. Past the end of the input the receiver
// keeps its last byte and the fetch is counted; false once a stream has asked for more than
// MaxFetchesPastEnd such bytes.
inline bool FetchAfterRefill(Inflater& z, const uint8_t* cursor) {
  z.Input->Cursor = cursor;
  z.Input->Available = 0;
  return z.Input->NextByte(z.ByteReceiver) != 0 || ++z.FetchesPastEnd <= MaxFetchesPastEnd;
}

// Takes as many whole bytes as fit in the buffer from cursor, which has a word's worth. The
// word's bits beyond those bytes land above count too: they are the bits of the bytes that
// follow, which is what the next fill or pull puts there again. Leaves at least FilledBits at
// hand; returns the bytes taken.
__attribute__((always_inline)) inline uint32_t FillFrom(const uint8_t* cursor, Word& buffer, uint32_t& count) {
  Word word;
  memcpy(&word, cursor, sizeof word);  // both targets are little-endian
  buffer |= word << count;
  const uint32_t taken = (WordBits - 1 - count) >> 3;
  count |= FilledBits;  // count + 8 * taken
  return taken;
}

// The bit reader of the steps that test the input at every turn. The decoder's bit buffer and
// its input's cursor are copied into it when a step starts and stored back when it ends, so
// that the loops keep them in registers. A fill leaves at least one byte of the chunk to the
// byte-at-a-time path, so that path always delivers a chunk's last byte.
struct BitInput {
  Word buffer;  // bits above count are 0 or those of the bytes that follow
  uint32_t count;
  const uint8_t* cursor;
  int32_t available;

  Inflater& owner;

  explicit BitInput(Inflater& z)
      : buffer(Word(z.BitBuffer)), count(z.BitCount), cursor(z.Input->Cursor), available(z.Input->Available),
        owner(z) {}

  void StoreTo(Inflater& z) const {
    z.BitBuffer = buffer;
    z.BitCount = uint16_t(count);
    z.Input->Cursor = cursor;
    z.Input->Available = available;
  }

  // Adds one input byte above the bits held; false when the input has run out for good.
  bool PullByte() {
    if (available-- != 0) {
      owner.ByteReceiver = *cursor++;
    } else {
      const bool fetched = FetchAfterRefill(owner, cursor);
      cursor = owner.Input->Cursor;
      available = owner.Input->Available;
      if (!fetched)
        return false;
    }
    buffer |= Word(owner.ByteReceiver) << count;
    count += 8;
    return true;
  }

  // Takes as many whole bytes of the chunk as fit (the chunk holds a word's worth).
  void FillFromChunk() {
    const uint32_t taken = FillFrom(cursor, buffer, count);
    cursor += taken;
    available -= int32_t(taken);
  }

  // n is 0..16.
  bool EnsureBits(uint32_t n) {
    if (count >= n)
      return true;
    if (available >= int32_t(sizeof(Word))) {
      FillFromChunk();
      return true;
    }
    while (count < n)
      if (!PullByte())
        return false;
    return true;
  }
  uint32_t PeekBits(uint32_t n) const { return uint32_t(buffer) & ((1u << n) - 1); }
  void DropBits(uint32_t n) {
    buffer >>= n;
    count -= n;
  }
  bool TakeBits(uint32_t n, uint32_t& value) {
    if (!EnsureBits(n))
      return false;
    value = PeekBits(n);
    DropBits(n);
    return true;
  }
};
