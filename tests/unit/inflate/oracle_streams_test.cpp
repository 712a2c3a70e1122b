// Streams made by encoders nobody here wrote (zlib at every level and strategy, libdeflate at
// every level, 7-Zip's deflate encoder) decode to exactly the original bytes, whether the input
// comes from memory or through the archive input's refills from a file, and whether the output
// goes through the sink or lands in a memory-mode block of exactly its size.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdlib>
#include <map>
#include <string>

#include "unit/inflate/deflate_test_support.h"

using namespace deflate_test;

namespace {

enum class Encoder { Zlib, Libdeflate, SevenZip };

struct EncoderConfig {
  Encoder encoder;
  int level;
  int strategy;  // zlib only
  std::string name;
};

std::vector<EncoderConfig> AllEncoders() {
  std::vector<EncoderConfig> all;
  for (int level = 0; level <= 9; ++level)
    all.push_back({Encoder::Zlib, level, Z_DEFAULT_STRATEGY, "zlib_level" + std::to_string(level)});
  all.push_back({Encoder::Zlib, 6, Z_FILTERED, "zlib_filtered"});
  all.push_back({Encoder::Zlib, 6, Z_HUFFMAN_ONLY, "zlib_huffman_only"});
  all.push_back({Encoder::Zlib, 6, Z_RLE, "zlib_rle"});
  all.push_back({Encoder::Zlib, 6, Z_FIXED, "zlib_fixed"});
  all.push_back({Encoder::Zlib, 9, Z_FIXED, "zlib_fixed_level9"});
  for (int level = 1; level <= 12; ++level)
    all.push_back({Encoder::Libdeflate, level, 0, "libdeflate_level" + std::to_string(level)});
  for (int level : {1, 5, 9})
    all.push_back({Encoder::SevenZip, level, 0, "7zip_mx" + std::to_string(level)});
  return all;
}

Bytes LibdeflateRaw(const Bytes& data, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(c, data.size()) + 64);
  const size_t size = libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  EXPECT_GT(size, 0u);
  out.resize(size);
  return out;
}

// 7-Zip writes a gzip member; the raw stream lies between its header and its 8-byte trailer.
Bytes SevenZipRaw(const Bytes& data, int level) {
  const std::string in = DecoderRig::TempPath("7z-input.bin");
  const std::string gz = DecoderRig::TempPath("7z-output.gz");
  DecoderRig::WriteFile(in, data);
  remove(gz.c_str());
  const std::string command = "/usr/bin/7zz a -tgzip -mx=" + std::to_string(level) + " '" + gz + "' '" + in + "' >/dev/null 2>&1";
  EXPECT_EQ(system(command.c_str()), 0) << "7zz is needed for these tests: " << command;
  FILE* f = fopen(gz.c_str(), "rb");
  EXPECT_NE(f, nullptr) << "7zz made no " << gz;
  Bytes file;
  if (f) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
      file.insert(file.end(), buffer, buffer + n);
    fclose(f);
  }
  remove(in.c_str());
  remove(gz.c_str());
  if (file.size() < 18 || file[0] != 0x1F || file[1] != 0x8B || file[2] != 8) {
    ADD_FAILURE() << "not a gzip member";
    return {};
  }
  const uint8_t flags = file[3];
  size_t at = 10;
  if (flags & 0x04)  // FEXTRA
    at += 2 + (file[at] | (file[at + 1] << 8));
  if (flags & 0x08)  // FNAME
    while (file[at++] != 0) {}
  if (flags & 0x10)  // FCOMMENT
    while (file[at++] != 0) {}
  if (flags & 0x02)  // FHCRC
    at += 2;
  return Bytes(file.begin() + long(at), file.end() - 8);
}

Bytes Encode(const EncoderConfig& config, const Bytes& data) {
  switch (config.encoder) {
    case Encoder::Zlib: return ZlibRaw(data, config.level, config.strategy, 9);
    case Encoder::Libdeflate: return LibdeflateRaw(data, config.level);
    case Encoder::SevenZip: return SevenZipRaw(data, config.level);
  }
  return {};
}

struct OracleCase {
  EncoderConfig config;
  DataKind kind;
  size_t size;
};

std::vector<OracleCase> AllCases() {
  std::vector<OracleCase> cases;
  const size_t sizes[] = {0, 1, 1000, 32768, 3 * 32768 + 123, 250000};
  for (const EncoderConfig& config : AllEncoders())
    for (DataKind kind : {DataKind::Text, DataKind::Binary, DataKind::Random, DataKind::Repetitive})
      for (size_t size : sizes)
        cases.push_back({config, kind, size});
  return cases;
}

// The data is made once per kind and size and shared by every encoder.
const Bytes& Data(DataKind kind, size_t size) {
  static std::map<std::pair<int, size_t>, Bytes> made;
  auto key = std::make_pair(int(kind), size);
  auto it = made.find(key);
  if (it == made.end())
    it = made.emplace(key, SampleData(kind, size, 7 + size)).first;
  return it->second;
}

class OracleStreams : public testing::TestWithParam<OracleCase> {};

TEST_P(OracleStreams, DecodeToTheOriginalBytes) {
  const OracleCase& c = GetParam();
  const Bytes& data = Data(c.kind, c.size);
  const Bytes stream = Encode(c.config, data);
  ASSERT_FALSE(stream.empty());

  DecoderRig rig;
  ASSERT_EQ(rig.DecodeToSink(stream), InflateOk);
  EXPECT_TRUE(rig.output == data) << "from memory, to the sink: " << rig.output.size() << " of " << data.size();
  for (size_t i = 0; i < rig.pieces.size(); ++i)
    ASSERT_EQ(rig.pieces[i], OutputPieceSize) << "every flushed piece is full";

  ASSERT_EQ(rig.DecodeFromFile(stream, 4097), InflateOk);
  EXPECT_TRUE(rig.output == data) << "from a file, to the sink";
  EXPECT_EQ(rig.filePosition, int32_t(4097 + stream.size())) << "the file stands right behind the entry";
  EXPECT_EQ(entryInput.Remaining, 0u);

  ASSERT_EQ(rig.DecodeInMemory(stream, data.size()), InflateOk);
  EXPECT_TRUE(rig.output == data) << "memory mode, block of exactly the output's size";
  EXPECT_TRUE(rig.guardsIntact);
}

// The stream decodes to data from memory, from a file in chunks, and in memory mode.
void ExpectDecodedEveryWay(const Bytes& stream, const Bytes& data) {
  DecoderRig rig;
  ASSERT_EQ(rig.DecodeToSink(stream), InflateOk);
  EXPECT_TRUE(rig.output == data) << "from memory";
  ASSERT_EQ(rig.DecodeFromFile(stream, 1), InflateOk);
  EXPECT_TRUE(rig.output == data) << "from a file";
  ASSERT_EQ(rig.DecodeInMemory(stream, data.size()), InflateOk);
  EXPECT_TRUE(rig.output == data) << "memory mode";
}

// Data that repeats with a period at or just below the longest distance (32768): the encoders
// that reach that far send matches whose source is the oldest bytes a stream may still refer
// to, which a match copy's overrun must leave as they were.
TEST(OracleStreams, MatchesReachingTheLongestDistance) {
  for (uint32_t period : {32768u, 32767u, 32761u, 32752u, 32740u, 32500u}) {
    const Bytes base = RandomBytes(period, period);
    Bytes data;
    for (size_t i = 0; i < 4 * 32768 + 999; ++i)
      data.push_back(base[i % period]);
    for (const EncoderConfig& config : {EncoderConfig{Encoder::Libdeflate, 12, 0, ""},
                                        EncoderConfig{Encoder::Libdeflate, 6, 0, ""},
                                        EncoderConfig{Encoder::SevenZip, 9, 0, ""}}) {
      SCOPED_TRACE(std::to_string(period) + " " + std::to_string(int(config.encoder)) + " " +
                   std::to_string(config.level));
      const Bytes stream = Encode(config, data);
      if (config.encoder == Encoder::SevenZip || period < 32768)  // libdeflate reaches 32767 back
        ASSERT_LT(stream.size(), data.size() / 2) << "the repeats are sent as matches";
      ExpectDecodedEveryWay(stream, data);
    }
  }
}

// Runs with periods of one to nine bytes, each a few dozen to a few hundred bytes long, so that
// matches a few bytes back meet the window's end again and again: after each flush their source
// lies in the window's last bytes, and the copies that repeat what they write (one byte back,
// and two to seven) run in the fast loop as well as near its limits.
TEST(OracleStreams, ShortDistancesAcrossTheWindowEnd) {
  deflate_test::Random random(17);
  Bytes data;
  while (data.size() < 5 * 32768 + 321) {
    const uint32_t period = 1 + random.Below(9);
    const uint32_t runLength = 20 + random.Below(400);
    Bytes unit;
    for (uint32_t i = 0; i < period; ++i)
      unit.push_back(uint8_t(random.Next() >> 56));
    for (uint32_t i = 0; i < runLength; ++i)
      data.push_back(unit[i % period]);
  }
  for (const EncoderConfig& config : {EncoderConfig{Encoder::Zlib, 1, 0, ""}, EncoderConfig{Encoder::Zlib, 9, 0, ""},
                                      EncoderConfig{Encoder::Libdeflate, 6, 0, ""}}) {
    SCOPED_TRACE(std::to_string(int(config.encoder)) + " " + std::to_string(config.level));
    const Bytes stream = Encode(config, data);
    ASSERT_LT(stream.size(), data.size() / 4) << "the runs are sent as matches";
    ExpectDecodedEveryWay(stream, data);
  }
}

std::string CaseName(const testing::TestParamInfo<OracleCase>& info) {
  return info.param.config.name + "_" + DataKindName(info.param.kind) + "_" + std::to_string(info.param.size);
}

INSTANTIATE_TEST_SUITE_P(AllEncoders, OracleStreams, testing::ValuesIn(AllCases()), CaseName);

}  // namespace
