// `verify` and the self-extractor judge an entry alike: each case is one entry in a small
// archive, unzipped by the engine as the stub runs it and checked by verify's walk over the
// archive behind a configuration block; the entry is refused by both or by neither. The cases
// are hostile Huffman tables, damaged and truncated streams, and the good streams around them,
// and a name that only the Unicode Path field makes unsafe.
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/zip_records.h"
#include "runtime/run_ui_posix.h"
#include "tools/sfxbuild/base/progress_line.h"
#include "tools/sfxbuild/commands/commands.h"
#include "tools/sfxbuild/commands/entry_check.h"
#include "tools/sfxbuild/image/config_block.h"
#include "unit/archive/engine_fixture.h"
#include "unit/inflate/deflate_test_support.h"

namespace {

using deflate_test::BitWriter;
using deflate_test::FixedLiteral;

uint32_t CrcOf(const std::vector<uint8_t>& bytes) {
  return uint32_t(crc32(0, bytes.data(), uInt(bytes.size())));
}

// One entry with this method, data and header CRC (and an extra field), then its central entry
// and the end record: the archive as the walker reads it from offset 0.
std::vector<uint8_t> OneEntryArchive(uint16_t method, const std::vector<uint8_t>& data, uint32_t crc,
                                     uint32_t uncompressedSize, const std::string& name = "f.bin",
                                     const std::vector<uint8_t>& extra = {}) {
  std::vector<uint8_t> zip;
  auto put = [&](const void* p, size_t n) { zip.insert(zip.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
  LocalHeader local{};
  local.versionNeeded = 20;
  local.method = method;
  local.crc = crc;
  local.compressedSize = uint32_t(data.size());
  local.uncompressedSize = uncompressedSize;
  local.nameLength = uint16_t(name.size());
  local.extraLength = uint16_t(extra.size());
  put(&LocalSignature, 4);
  put(&local, sizeof local);
  put(name.data(), name.size());
  put(extra.data(), extra.size());
  put(data.data(), data.size());
  const uint32_t directory = uint32_t(zip.size());
  CentralHeader central{};
  central.versionMadeBy = 20;
  central.versionNeeded = 20;
  central.method = method;
  central.crc = crc;
  central.compressedSize = local.compressedSize;
  central.uncompressedSize = uncompressedSize;
  central.nameLength = local.nameLength;
  put(&CentralSignature, 4);
  put(&central, sizeof central);
  put(name.data(), name.size());
  EndRecord end{};
  end.entriesOnDisk = end.totalEntries = 1;
  end.directorySize = uint32_t(zip.size()) - directory;
  end.directoryOffset = directory;
  put(&EndSignature, 4);
  put(&end, sizeof end);
  return zip;
}

struct AgreeCase {
  const char* name;
  uint16_t method;
  std::function<std::vector<uint8_t>()> data;
  uint32_t crc;  // 0: the CRC of what zlib makes of the data (of the data itself when stored)
};

std::vector<uint8_t> Text() {
  std::vector<uint8_t> text;
  for (int i = 0; text.size() < 70000; ++i) {
    std::string line = "line " + std::to_string(i * 7919 % 1000) + " of the text the stub unzips\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  return text;
}

std::vector<uint8_t> Deflated() { return deflate_test::ZlibRaw(Text(), 9); }

// A dynamic block that stops at its code-length code, whose lengths are given.
std::vector<uint8_t> CodeLengthCode(const std::vector<uint32_t>& lengths) {
  BitWriter w;
  w.Bits(1, 1).Bits(2, 2);  // final, dynamic
  w.Bits(0, 5).Bits(0, 5).Bits(uint32_t(lengths.size()) - 4, 4);
  for (uint32_t length : lengths) w.Bits(length, 3);
  w.Bits(0, 16);
  return w.Finish();
}

std::vector<uint8_t> FixedWith(uint32_t symbol, int distanceCode) {
  BitWriter w;
  w.Bits(1, 1).Bits(1, 2);  // final, fixed
  FixedLiteral(w, 'a');
  FixedLiteral(w, symbol);
  if (distanceCode >= 0) w.Code(uint32_t(distanceCode), 5);
  FixedLiteral(w, 256);
  return w.Finish();
}

const AgreeCase kCases[] = {
    {"GoodDeflated", MethodDeflated, Deflated, 0},
    {"GoodStored", MethodStored, Text, 0},
    {"GoodDeflatedWithBytesBehindTheStream", MethodDeflated,
     [] {
       std::vector<uint8_t> d = Deflated();
       d.insert(d.end(), 3000, 0xAB);
       return d;
     },
     0},
    {"WrongCrc", MethodDeflated, Deflated, 0x12345678},
    {"WrongCrcStored", MethodStored, Text, 0x12345678},
    {"Truncated", MethodDeflated,
     [] {
       std::vector<uint8_t> d = Deflated();
       d.resize(d.size() / 2);
       return d;
     },
     0},
    {"ReservedBlockType", MethodDeflated, [] { return std::vector<uint8_t>{0x07, 0, 0}; }, 0},
    {"StoredLengthsDisagree", MethodDeflated, [] { return std::vector<uint8_t>{0x01, 3, 0, 0, 0, 'a', 'b', 'c'}; }, 0},
    {"CodeLengthCodeOverSubscribed", MethodDeflated, [] { return CodeLengthCode(std::vector<uint32_t>(19, 1)); }, 0},
    {"CodeLengthCodeIncomplete", MethodDeflated, [] { return CodeLengthCode({1, 0, 0, 0}); }, 0},
    {"CodeLengthCodeEmpty", MethodDeflated, [] { return CodeLengthCode(std::vector<uint32_t>(19, 0)); }, 0},
    {"FixedLiteralLength286", MethodDeflated, [] { return FixedWith(286, -1); }, 0},
    {"FixedDistance30", MethodDeflated, [] { return FixedWith(257, 30); }, 0},
    {"DistanceBeforeTheStart", MethodDeflated, [] { return FixedWith(257, 4); }, 0},
    {"UnknownMethod", 12, Deflated, 0},
};

// What zlib makes of a raw stream (as far as it gets): the CRC the good cases carry.
uint32_t ZlibCrc(const std::vector<uint8_t>& stream) {
  z_stream z = {};
  inflateInit2(&z, -15);
  std::vector<uint8_t> out(1 << 20);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = uInt(stream.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return CrcOf(out);
}

// The archive behind a configuration block that says where it starts: what verify's walk reads.
std::vector<uint8_t> Behind(const std::vector<uint8_t>& zip) {
  std::vector<uint8_t> image(SfxLayout::Size, 0);
  const auto marker = MarkerBytes();
  std::copy(marker.begin(), marker.end(), image.begin());
  PutU32(&image[SfxLayout::ArchiveStart], SfxLayout::Size);
  image.insert(image.end(), zip.begin(), zip.end());
  return image;
}

// verify's walk over the archive: the failed check and why, empty when it passes.
std::string VerifySays(const std::vector<uint8_t>& zip) {
  ProgressLine quiet("checking", true);
  EntriesChecked checked = CheckImageEntries("one.exe", Behind(zip), false, std::nullopt, quiet);
  return checked.failedCheck.empty() ? "" : checked.failedCheck + ": " + checked.why;
}

class VerifyAgrees : public EngineTest, public testing::WithParamInterface<AgreeCase> {};

TEST_P(VerifyAgrees, WithTheStub) {
  const AgreeCase& c = GetParam();
  const std::vector<uint8_t> data = c.data();
  const uint32_t crc = c.crc ? c.crc : c.method == MethodStored ? CrcOf(data) : ZlibCrc(data);
  const std::vector<uint8_t> zip = OneEntryArchive(c.method, data, crc, 70000);
  WriteBytes(work / "one.zip", zip);

  const int code = Extract(work / "one.zip");
  const bool stubRefuses = code != 0;
  const std::string stubSays = Shown() > 0 ? ShownText(Shown() - 1) : "";

  const std::string verifySays = VerifySays(zip);
  const bool verifyRefuses = !verifySays.empty();

  EXPECT_EQ(verifyRefuses, stubRefuses) << "the stub: " << (stubRefuses ? stubSays : "unzipped it")
                                        << "; verify: " << (verifyRefuses ? verifySays : "passed it");
}

// A name stored plainly whose Unicode Path field (which the stub takes in its place) leads
// outside the target folder: the stub refuses it, and so must verify.
TEST_F(EngineTest, VerifyReadsTheNameTheStubTakes) {
  const std::string plain = "plain.txt", unicode = "../evil.txt";
  const uint32_t nameCrc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(plain.data()), uInt(plain.size())));
  std::vector<uint8_t> extra = {0x75, 0x70, uint8_t(5 + unicode.size()), 0, 1};
  for (int i = 0; i < 4; ++i) extra.push_back(uint8_t(nameCrc >> (8 * i)));
  extra.insert(extra.end(), unicode.begin(), unicode.end());
  const std::vector<uint8_t> data = {'h', 'i'};
  const std::vector<uint8_t> zip = OneEntryArchive(MethodStored, data, CrcOf(data), 2, plain, extra);
  WriteBytes(work / "one.zip", zip);

  EXPECT_NE(Extract(work / "one.zip"), 0);
  EXPECT_NE(VerifySays(zip).find("entry '../evil.txt': the name leads outside"), std::string::npos) << VerifySays(zip);
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifyAgrees, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<AgreeCase>& info) { return info.param.name; });

}  // namespace
