#pragma once
// Test support for the decoder: a bit writer for hand-made DEFLATE streams, sample data of a
// few kinds, and a rig that sets up the process-wide input, output and decoder state and runs
// one stream the ways the program does (entry data from a file, or memory mode).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "archive/entry_input.h"
#include "archive/extraction_run.h"
#include "inflate/archive_input.h"
#include "inflate/inflater.h"
#include "inflate/output_buffer.h"
#include "runtime/host.h"
#include "runtime/process_state.h"

namespace deflate_test {

using Bytes = std::vector<uint8_t>;

// zlib as the reference encoder: a raw DEFLATE stream (no zlib header or trailer).
inline Bytes ZlibRaw(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY, int memLevel = 8) {
  z_stream z = {};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, memLevel, strategy) != Z_OK)
    abort();
  Bytes out(deflateBound(&z, uLong(data.size())) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END)
    abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Writes a bit stream in DEFLATE's order: fields from their lowest bit, Huffman codes from their
// most significant bit. Callers name the field of every call in a comment.
class BitWriter {
 public:
  BitWriter& Bits(uint32_t value, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
      Put((value >> i) & 1);
    return *this;
  }
  BitWriter& Code(uint32_t code, uint32_t length) {
    for (uint32_t i = length; i > 0; --i)
      Put((code >> (i - 1)) & 1);
    return *this;
  }
  BitWriter& AlignToByte() {
    while (bitCount_ % 8 != 0)
      Put(0);
    return *this;
  }
  BitWriter& Byte(uint8_t value) { return Bits(value, 8); }
  // The bytes so far; a partial last byte is padded with zero bits.
  Bytes Finish() const { return bytes_; }
  uint32_t BitCount() const { return bitCount_; }

 private:
  void Put(uint32_t bit) {
    if (bitCount_ % 8 == 0)
      bytes_.push_back(0);
    bytes_.back() |= uint8_t(bit << (bitCount_ % 8));
    ++bitCount_;
  }
  Bytes bytes_;
  uint32_t bitCount_ = 0;
};

// The canonical codes of a set of code lengths (0 = no code).
inline std::vector<uint32_t> CanonicalCodes(const std::vector<uint32_t>& lengths) {
  uint32_t count[17] = {};
  for (uint32_t len : lengths)
    ++count[len];
  count[0] = 0;
  uint32_t next[17] = {};
  uint32_t code = 0;
  for (uint32_t len = 1; len <= 16; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  std::vector<uint32_t> codes(lengths.size(), 0);
  for (size_t symbol = 0; symbol < lengths.size(); ++symbol)
    if (lengths[symbol] != 0)
      codes[symbol] = next[lengths[symbol]]++;
  return codes;
}

// The fixed literal/length code of one symbol.
inline void FixedLiteral(BitWriter& w, uint32_t symbol) {
  if (symbol < 144)
    w.Code(0x30 + symbol, 8);
  else if (symbol < 256)
    w.Code(0x190 + symbol - 144, 9);
  else if (symbol < 280)
    w.Code(symbol - 256, 7);
  else
    w.Code(0xC0 + symbol - 280, 8);
}

// A dynamic block header that sends every code length as a plain code-length symbol, with a
// complete code-length code (symbols 0..12 four bits, 13..18 five bits).
inline void DynamicHeader(BitWriter& w, const std::vector<uint32_t>& literalLengths,
                          const std::vector<uint32_t>& distanceLengths) {
  static const uint32_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  std::vector<uint32_t> clLengths(19);
  for (uint32_t s = 0; s < 19; ++s)
    clLengths[s] = s < 13 ? 4 : 5;
  const std::vector<uint32_t> clCodes = CanonicalCodes(clLengths);
  w.Bits(uint32_t(literalLengths.size() - 257), 5);   // HLIT
  w.Bits(uint32_t(distanceLengths.size() - 1), 5);    // HDIST
  w.Bits(19 - 4, 4);                                  // HCLEN: all 19
  for (uint32_t j = 0; j < 19; ++j)
    w.Bits(clLengths[order[j]], 3);                   // code-length code lengths, in order
  for (uint32_t len : literalLengths)
    w.Code(clCodes[len], clLengths[len]);             // literal/length code lengths
  for (uint32_t len : distanceLengths)
    w.Code(clCodes[len], clLengths[len]);             // distance code lengths
}

// Deterministic pseudo-random numbers (splitmix64).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return uint32_t(Next() % n); }

 private:
  uint64_t state_;
};

enum class DataKind { Text, Binary, Random, Repetitive };

inline const char* DataKindName(DataKind kind) {
  switch (kind) {
    case DataKind::Text: return "text";
    case DataKind::Binary: return "binary";
    case DataKind::Random: return "random";
    case DataKind::Repetitive: return "repetitive";
  }
  return "?";
}

// Text-like: words of a made-up vocabulary with a skewed frequency, punctuation, line breaks.
inline Bytes TextLike(size_t size, uint64_t seed) {
  Random random(seed);
  static const char* syllables[] = {"ka", "to", "ren", "vi", "sol", "an", "mer", "di", "que", "lo",
                                    "str", "ex", "ion", "pa", "gu", "th", "or", "en", "is", "ul"};
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    std::string word;
    const uint32_t parts = 1 + random.Below(4);
    for (uint32_t p = 0; p < parts; ++p)
      word += syllables[random.Below(20)];
    words.push_back(word);
  }
  Bytes out;
  out.reserve(size + 64);
  uint32_t column = 0;
  while (out.size() < size) {
    // Rank by a product of uniforms: a few words are very frequent, most are rare.
    const uint32_t rank = uint32_t(uint64_t(random.Below(3000)) * random.Below(3000) / 3000);
    const std::string& word = words[rank];
    out.insert(out.end(), word.begin(), word.end());
    column += uint32_t(word.size()) + 1;
    const uint32_t roll = random.Below(100);
    if (roll < 6)
      out.push_back(',');
    else if (roll < 9)
      out.push_back('.');
    if (column > 70) {
      out.push_back('\n');
      column = 0;
    } else {
      out.push_back(' ');
    }
  }
  out.resize(size);
  return out;
}

// Binary: fixed-size records with counters, slowly moving measurements, tags from a small set
// and a little noise, as in a database or log file.
inline Bytes BinaryLike(size_t size, uint64_t seed) {
  Random random(seed);
  static const char tags[6][8] = {"SENSOR1", "SENSOR2", "VALVE_A", "PUMP_07", "TEMP_IN", "TEMP_EX"};
  Bytes out;
  out.reserve(size + 64);
  uint32_t id = 1000, time = 1700000000;
  int32_t level[4] = {500, -20, 3000, 7};
  while (out.size() < size) {
    uint8_t record[40] = {};
    id += 1;
    time += 1 + random.Below(3);
    for (int32_t& l : level)
      l += int32_t(random.Below(7)) - 3;
    memcpy(record, &id, 4);
    memcpy(record + 4, &time, 4);
    memcpy(record + 8, level, 16);
    memcpy(record + 24, tags[random.Below(100) < 80 ? random.Below(2) : random.Below(6)], 8);
    const uint32_t noise = uint32_t(random.Next()) & 0x0F0F;
    memcpy(record + 32, &noise, 4);
    record[36] = uint8_t(random.Below(4));
    out.insert(out.end(), record, record + sizeof record);
  }
  out.resize(size);
  return out;
}

inline Bytes RandomBytes(size_t size, uint64_t seed) {
  Random random(seed);
  Bytes out(size);
  for (uint8_t& b : out)
    b = uint8_t(random.Next() >> 56);
  return out;
}

// Highly repetitive: long runs of one byte and a short pattern repeated with rare changes.
inline Bytes Repetitive(size_t size, uint64_t seed) {
  Random random(seed);
  Bytes out;
  out.reserve(size + 4096);
  const char pattern[] = "abcabcabd";
  while (out.size() < size) {
    if (random.Below(2) == 0) {
      out.insert(out.end(), 1 + random.Below(3000), uint8_t(random.Below(3)));
    } else {
      const uint32_t repeats = 1 + random.Below(400);
      for (uint32_t r = 0; r < repeats; ++r)
        out.insert(out.end(), pattern, pattern + 9);
      out.push_back(uint8_t(random.Below(256)));
    }
  }
  out.resize(size);
  return out;
}

inline Bytes SampleData(DataKind kind, size_t size, uint64_t seed = 1) {
  switch (kind) {
    case DataKind::Text: return TextLike(size, seed);
    case DataKind::Binary: return BinaryLike(size, seed);
    case DataKind::Random: return RandomBytes(size, seed);
    case DataKind::Repetitive: return Repetitive(size, seed);
  }
  return {};
}

// Sets up the process-wide input, output buffer and decoder with blocks of their own, and
// collects what the output sink receives. One rig at a time.
class DecoderRig {
 public:
  DecoderRig()
      : window_(WindowBlockSize, 0), inputBuffer_(InputBufferSize, 0), outputBuffer_(OutputBufferSize, 0) {
    archiveInput = ArchiveInput{};
    archiveInput.Buffer = inputBuffer_.data();
    archiveInput.StartSource(EntryInput::ChunkSource, &entryInput);  // entry data as the entry output reads it
    outputBuffer = OutputBuffer{};
    outputBuffer.Buffer = outputBuffer_.data();
    outputBuffer.StartFile(&DecoderRig::Collect, this);
    entryInput = EntryInput{};
    inflater = Inflater{};
    inflater.Window = window_.data();
    extractionRun.EntryHeader = LocalHeader{};
    extractionRun.EncryptedFlag = false;
    process.SpannedFlag = false;
  }
  ~DecoderRig() {
    inflater.ReleaseTables();
    outputBuffer.StartFile(nullptr, nullptr);
  }
  DecoderRig(const DecoderRig&) = delete;
  DecoderRig& operator=(const DecoderRig&) = delete;

  // Entry-data input from memory (the stream is the whole block), output through the sink. The
  // output is what the sink received plus the last partial piece, as the entry output writes it.
  int DecodeToSink(const Bytes& stream) {
    StartSinkOutput();
    archiveInput.StartMemory(stream.data(), uint32_t(stream.size()));
    const int result = inflater.Run(archiveInput, outputBuffer);
    archiveInput.EndMemory();
    FinishSinkOutput();
    return result;
  }

  // Memory mode in and out: the output lands in a block of blockSize bytes (followed by guard
  // bytes that must survive). Output holds what the decoder wrote.
  int DecodeInMemory(const Bytes& stream, size_t blockSize) {
    block_.assign(blockSize + GuardSize, GuardByte);
    archiveInput.StartMemory(stream.data(), uint32_t(stream.size()));
    outputBuffer.StartMemory(block_.data(), uint32_t(blockSize));
    const int result = inflater.Run(archiveInput, outputBuffer);
    output.assign(block_.data(), outputBuffer.WritePos);
    overflowed = outputBuffer.Overflowed;
    outputBuffer.EndMemory();
    archiveInput.EndMemory();
    guardsIntact = true;
    for (size_t i = blockSize; i < block_.size(); ++i)
      guardsIntact = guardsIntact && block_[i] == GuardByte;
    return result;
  }

  // Entry data read from a file through the archive input's refills: the stream stands at
  // offset in a file, between other bytes. After the run, filePosition is where the file stood.
  int DecodeFromFile(const Bytes& stream, uint32_t offset) {
    const std::string path = TempPath("entry.bin");
    Bytes file(offset, 0x5A);
    file.insert(file.end(), stream.begin(), stream.end());
    file.insert(file.end(), 100, 0x5A);
    WriteFile(path, file);
    process.ArchiveFile = Host::Open(path.c_str(), Host::OpenReadDenyWrite);
    Host::Seek(process.ArchiveFile, int32_t(offset), Host::SeekFromStart);
    entryInput.Start(uint32_t(stream.size()));
    archiveInput.StartSource(EntryInput::ChunkSource, &entryInput);
    StartSinkOutput();
    const int result = inflater.Run(archiveInput, outputBuffer);
    FinishSinkOutput();
    filePosition = Host::Seek(process.ArchiveFile, 0, Host::SeekFromCurrent);
    Host::Close(process.ArchiveFile);
    process.ArchiveFile = 0;
    remove(path.c_str());
    return result;
  }
  int32_t filePosition = 0;

  // A path in a folder of this test process.
  static std::string TempPath(const char* name) {
    static std::string folder;
    if (folder.empty()) {
      const char* base = getenv("TMPDIR");
      std::string pattern = std::string(base ? base : "/tmp") + "/tvx-inflate-XXXXXX";
      folder = mkdtemp(&pattern[0]) ? pattern : "/tmp";
    }
    return folder + "/" + name;
  }
  static void WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
    }
  }

  void StartSinkOutput() {
    output.clear();
    pieces.clear();
    outputBuffer.StartFile(&DecoderRig::Collect, this);
  }
  void FinishSinkOutput() { output.insert(output.end(), outputBuffer.Buffer, outputBuffer.Buffer + outputBuffer.Fill); }

  Bytes output;
  std::vector<uint32_t> pieces;  // the size of every piece the sink received
  bool overflowed = false;
  bool guardsIntact = true;
  // Called by the sink after each piece; a test may unwind from here.
  void (*afterPiece)() = nullptr;

  static constexpr size_t GuardSize = 64;
  static constexpr uint8_t GuardByte = 0xA5;

 private:
  // The sink, with the rig as its context.
  static void Collect(void* context, const uint8_t* piece, uint32_t count) {
    DecoderRig& rig = *static_cast<DecoderRig*>(context);
    rig.output.insert(rig.output.end(), piece, piece + count);
    rig.pieces.push_back(count);
    if (rig.afterPiece)
      rig.afterPiece();
  }

  Bytes window_, inputBuffer_, outputBuffer_, block_;
};

}  // namespace deflate_test
