// Runs that fail: each shows its exact message once, ends with code 2, and leaves every file
// written before the failure (the partly written one included) in place.
#include <zlib.h>

#include <sys/stat.h>

#include "archive/extraction_run.h"
#include "archive/traditional_decryptor.h"
#include "archive/zip_records.h"
#include "engine_fixture.h"
#include "image/message_catalog.h"
#include "inflate/inflater.h"
#include "runtime/host_posix.h"
#include "runtime/run_ui.h"
#include "runtime/run_ui_posix.h"
#include "runtime/scoped_hook.h"

namespace {

// A path as the engine composes it: Windows separators.
std::string Win(const fs::path& path) {
  std::string s = path.string();
  for (char& c : s)
    if (c == '/')
      c = '\\';
  return s;
}

unsigned long Crc(const std::vector<uint8_t>& bytes) {
  return crc32(0, bytes.data(), uInt(bytes.size()));
}

void Put16(std::vector<uint8_t>& d, size_t at, uint16_t v) {
  d.at(at) = uint8_t(v);
  d.at(at + 1) = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  Put16(d, at, uint16_t(v));
  Put16(d, at + 2, uint16_t(v >> 16));
}

class DamageTest : public EngineTest {
 protected:
  // The run failed with exactly this one error box.
  void ExpectFatal(int code, const std::string& text) {
    EXPECT_EQ(code, 2);
    ASSERT_EQ(Shown(), 1);
    EXPECT_EQ(ShownText(0), text);
    EXPECT_EQ(ShownStyle(0), RunUi::Ok | RunUi::IconError);
  }
  std::string ReadError(const fs::path& program, int code) {
    return Message(MsgReadError, program.c_str()) + " <" + std::to_string(code) + ">";
  }
  fs::path zip() const { return work / "a.zip"; }
};

// Deflate keeps noise in stored blocks: one flipped byte there decodes to a complete file with
// one wrong byte, and the CRC comparison names both values.
TEST_F(DamageTest, FlippedByteInDeflatedEntryReportsBothCrcsAndKeepsTheFile) {
  WriteBytes(source / "noise.bin", NoiseBytes(10000, 5));
  WriteBytes(source / "next.txt", TextBytes(50, 6));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && python3 -c \"import zipfile; z = zipfile.ZipFile('../a.zip', 'w', "
                                "zipfile.ZIP_DEFLATED); z.write('noise.bin'); z.write('next.txt'); z.close()\""));
  std::vector<ZipEntryInfo> entries = ListZip(zip());
  ASSERT_EQ(entries[0].method, 8);
  std::vector<uint8_t> bytes = ReadBytes(zip());
  bytes[entries[0].dataOffset + entries[0].compressedSize / 2] ^= 0x40;
  WriteBytes(zip(), bytes);

  int code = Extract(zip());
  std::vector<uint8_t> written = ReadBytes(out / "noise.bin");
  EXPECT_EQ(written.size(), 10000u);
  ExpectFatal(code, Message(MsgBadCrc, Win(out / "noise.bin").c_str(), Crc(written), (unsigned long)entries[0].crc));
  EXPECT_EQ(extractionRun.FilesUnzipped, 1u);
  struct stat st;
  ASSERT_EQ(stat((out / "noise.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, DosToTime(entries[0].localDate, entries[0].localTime));
  EXPECT_FALSE(fs::exists(out / "next.txt"));
}

TEST_F(DamageTest, FlippedByteInHuffmanCodedEntryReportsBadCrc) {
  WriteBytes(source / "text.txt", TextBytes(40000, 5));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q -9 ../a.zip text.txt"));
  std::vector<ZipEntryInfo> entries = ListZip(zip());
  std::vector<uint8_t> bytes = ReadBytes(zip());
  bytes[entries[0].dataOffset + entries[0].compressedSize / 3] ^= 0x10;
  WriteBytes(zip(), bytes);

  int code = Extract(zip());
  EXPECT_EQ(code, 2);
  ASSERT_EQ(Shown(), 1);
  char tail[100];
  snprintf(tail, sizeof tail, " (should be %08lx).  Possible cause: file transfer error.", (unsigned long)entries[0].crc);
  std::string head = "ZIP damaged: file " + Win(out / "text.txt") + ": Bad CRC ";
  EXPECT_EQ(ShownText(0).substr(0, head.size()), head);
  EXPECT_EQ(ShownText(0).substr(ShownText(0).size() - strlen(tail)), tail);
  EXPECT_TRUE(fs::exists(out / "text.txt"));
}

// Deflated data that does not decode is damaged whatever the stored CRC says. Each payload is
// zipped stored and then marked deflated in its local header, with the CRC given.
struct Undecodable {
  const char* name;
  std::vector<uint8_t> (*payload)();
  bool crcOfText;  // the CRC of the text the stream began to encode; otherwise 0
};

const std::vector<uint8_t> kUndecodableText = TextBytes(50000, 9);

const Undecodable undecodable[] = {
    // BFINAL 1, BTYPE 3: nothing is written, and a CRC of 0 matches the empty output.
    {"invalid_block_type_with_crc_0", [] { return std::vector<uint8_t>{0x07, 0x00, 0x00, 0x00}; }, false},
    // The text's blocks, flushed, but no final block: the stream runs past the entry's data.
    {"no_final_block", [] {
       std::vector<uint8_t> out(kUndecodableText.size() + 1024);
       z_stream z = {};
       deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
       z.next_in = const_cast<uint8_t*>(kUndecodableText.data());
       z.avail_in = uInt(kUndecodableText.size());
       z.next_out = out.data();
       z.avail_out = uInt(out.size());
       deflate(&z, Z_SYNC_FLUSH);
       out.resize(z.total_out);
       deflateEnd(&z);
       return out;
     }, true},
};

void PrintTo(const Undecodable& c, std::ostream* os) { *os << c.name; }

class UndecodableTest : public DamageTest, public ::testing::WithParamInterface<Undecodable> {};

TEST_P(UndecodableTest, IsReportedAsDamagedAndTheFileStays) {
  const Undecodable& c = GetParam();
  WriteBytes(source / "bad.bin", c.payload());
  WriteBytes(source / "next.txt", TextBytes(100, 2));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q -0 -X ../a.zip bad.bin next.txt"));
  std::vector<uint8_t> bytes = ReadBytes(zip());
  const uint32_t local = ListZip(zip())[0].localOffset;
  Put16(bytes, local + 8, 8);
  Put32(bytes, local + 14, c.crcOfText ? uint32_t(Crc(kUndecodableText)) : 0);
  WriteBytes(zip(), bytes);

  ExpectFatal(Extract(zip()), Message(MsgBadData, Win(out / "bad.bin").c_str()));
  EXPECT_TRUE(fs::exists(out / "bad.bin"));
  EXPECT_FALSE(fs::exists(out / "next.txt"));
}

INSTANTIATE_TEST_SUITE_P(Streams, UndecodableTest, ::testing::ValuesIn(undecodable),
                         [](const ::testing::TestParamInfo<Undecodable>& i) { return std::string(i.param.name); });

// A stored archive of two files cut at each kind of record: the code tells where.
struct Cut {
  const char* name;
  int code;
  bool firstFileComplete;
  // The offset to cut at, from the archive's entries and its length.
  size_t (*where)(const std::vector<ZipEntryInfo>& e, size_t length);
};

size_t CentralStart(const std::vector<ZipEntryInfo>& e) { return e[1].dataOffset + e[1].compressedSize; }

const Cut cuts[] = {
    {"inside_entry_data", 2, false, [](const std::vector<ZipEntryInfo>& e, size_t) -> size_t { return e[0].dataOffset + 1000; }},
    {"inside_signature", 9, true, [](const std::vector<ZipEntryInfo>& e, size_t) -> size_t { return e[1].localOffset + 2; }},
    {"inside_local_header", 4, true, [](const std::vector<ZipEntryInfo>& e, size_t) -> size_t { return e[1].localOffset + 10; }},
    {"inside_name", 1, true, [](const std::vector<ZipEntryInfo>& e, size_t) -> size_t { return e[1].localOffset + 31; }},
    {"before_central_directory", 9, true, [](const std::vector<ZipEntryInfo>& e, size_t) { return CentralStart(e); }},
    {"inside_central_header", 6, true, [](const std::vector<ZipEntryInfo>& e, size_t) { return CentralStart(e) + 20; }},
    {"inside_central_name", 1, true, [](const std::vector<ZipEntryInfo>& e, size_t) { return CentralStart(e) + 47; }},
    {"inside_end_record", 7, true, [](const std::vector<ZipEntryInfo>&, size_t n) { return n - 10; }},
};

void PrintTo(const Cut& c, std::ostream* os) { *os << c.name; }

class TruncationTest : public DamageTest, public ::testing::WithParamInterface<Cut> {};

TEST_P(TruncationTest, ReadErrorNamesTheProgramAndTheCode) {
  const Cut& cut = GetParam();
  std::vector<uint8_t> first = TextBytes(3000, 1);
  WriteBytes(source / "first.txt", first);
  WriteBytes(source / "second.txt", TextBytes(100, 2));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q -0 -X ../a.zip first.txt second.txt"));
  std::vector<uint8_t> bytes = ReadBytes(zip());
  bytes.resize(cut.where(ListZip(zip()), bytes.size()));
  WriteBytes(zip(), bytes);

  ExpectFatal(Extract(zip()), ReadError(zip(), cut.code));
  if (cut.firstFileComplete)
    EXPECT_TRUE(ReadBytes(out / "first.txt") == first);
  else
    EXPECT_EQ(fs::file_size(out / "first.txt"), 0u);  // the first refill came up short
}

INSTANTIATE_TEST_SUITE_P(Cuts, TruncationTest, ::testing::ValuesIn(cuts),
                         [](const ::testing::TestParamInfo<Cut>& info) { return std::string(info.param.name); });

// Names longer than MaxNameLength bytes are refused (message 50) before anything is created
// for them, in a local header and in the central directory the walk steps over.
TEST_F(DamageTest, NameLongerThanTheLongestIsRefused) {
  std::string tooLong;
  while (tooLong.size() < MaxNameLength + 1)
    tooLong += std::string(199, 'm') + "/";
  tooLong.resize(MaxNameLength + 1);
  ASSERT_NO_FATAL_FAILURE(Shell("python3 -c \"import zipfile; z = zipfile.ZipFile('a.zip', 'w'); z.writestr('first.txt', "
                                "'ok'); z.writestr('" + tooLong + "', 'no'); z.close()\""));
  ExpectFatal(Extract(zip()), Message(MsgNameTooLong));
  EXPECT_EQ(ListTree(out), std::vector<std::string>{"first.txt"});
}

// The local header names 200 bytes (the rest is made part of the extra field); the central
// directory still has all of them, which are refused when the walk steps over it.
TEST_F(DamageTest, CentralNameLongerThanTheLongestIsRefused) {
  std::string tooLong = std::string(200, 'c') + std::string(MaxNameLength + 1 - 200, 'x');
  ASSERT_NO_FATAL_FAILURE(Shell("python3 -c \"import zipfile; z = zipfile.ZipFile('a.zip', 'w'); z.writestr('" + tooLong +
                                "', 'data'); z.close()\""));
  std::vector<uint8_t> bytes = ReadBytes(zip());
  Put16(bytes, 26, 200);
  Put16(bytes, 28, uint16_t(MaxNameLength + 1 - 200));
  WriteBytes(zip(), bytes);
  ExpectFatal(Extract(zip()), Message(MsgNameTooLong));
  EXPECT_TRUE(fs::exists(out / std::string(200, 'c')));
}

class PasswordTest : public DamageTest {
 protected:
  void SetUp() override {
    DamageTest::SetUp();
    plain = TextBytes(5000, 3);
    WriteBytes(source / "plain.txt", plain);
    WriteBytes(source / "secret.txt", TextBytes(5000, 4));
    ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q ../a.zip plain.txt && zip -q -P right ../a.zip secret.txt"));
  }
  std::vector<uint8_t> plain;
};

// The picker reads each entry's check byte as its maker wrote it: the time's where flag bit 3 is
// set (zip -P), the CRC's where it is not (7-Zip), so it never takes the right password for a
// wrong one.
TEST_F(PasswordTest, PickerPassesOverTheRightPasswordOfEitherMaker) {
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && 7zz a -tzip -mem=ZipCrypto -pright -bd -bso0 -bsp0 ../7zz.zip ."));
  for (const auto& [archive, descriptor] : {std::pair{zip(), true}, std::pair{work / "7zz.zip", false}}) {
    std::vector<ZipEntryInfo> entries = ListZip(archive);
    ASSERT_EQ(entries.size(), 2u) << archive;
    EXPECT_EQ((entries[1].flags & ZipFlagDescriptor) != 0, descriptor) << archive;
    EXPECT_NE(RefusedPassword(archive, true, "right"), "right") << archive;
  }
}

TEST_F(PasswordTest, WrongPasswordEndsTheRunAndKeepsEarlierFiles) {
  ExpectFatal(Extract(zip(), RefusedPassword(zip()).c_str()), Message(MsgWrongPassword));
  EXPECT_TRUE(ReadBytes(out / "plain.txt") == plain);
  EXPECT_FALSE(fs::exists(out / "secret.txt"));
}

// The encryption header made again with its first 11 bytes fixed (and its data encrypted again
// behind it), such that "wrong" decrypts its last byte to the check byte as "right" does: the run
// takes the password and decrypts noise. The picked wrong password passes over it.
TEST_F(PasswordTest, PickedWrongPasswordPassesOverOneTheCheckTakes) {
  static const uint8_t colliding[EncryptionHeaderSize - 1] = {'r', 2, 0, 'f', 'i', 'x', 'e', 'd', 'h', 'd', 'r'};
  const ZipEntryInfo secret = ListZip(zip())[1];
  std::vector<uint8_t> bytes = ReadBytes(zip());
  uint8_t* body = &bytes.at(secret.dataOffset);
  TraditionalDecryptor::InitKeys("right");
  TraditionalDecryptor::DecryptChunk(body, secret.compressedSize);
  std::copy(colliding, colliding + sizeof colliding, body);
  TraditionalDecryptor::InitKeys("right");
  for (uint32_t i = 0; i < secret.compressedSize; ++i) {
    const uint8_t plain = body[i];
    body[i] = uint8_t(plain ^ TraditionalDecryptor::DecryptByte());
    TraditionalDecryptor::UpdateKeys(plain);
  }
  WriteBytes(zip(), bytes);
  ASSERT_NO_FATAL_FAILURE(Shell("unzip -qq -t -P right a.zip"));
  // Each run into an empty folder, so that no overwrite question comes between.
  auto freshRun = [&](const char* password) {
    fs::remove_all(out);
    fs::create_directories(out);
    runUiRecorder.Reset();
    return Extract(zip(), password);
  };

  EXPECT_EQ(freshRun("wrong"), 2);
  ASSERT_EQ(Shown(), 1);
  EXPECT_NE(ShownText(0), Message(MsgWrongPassword)) << "\"wrong\" passes the check byte here";
  const std::string picked = RefusedPassword(zip());
  EXPECT_EQ(picked, "wrong1");
  ExpectFatal(freshRun(picked.c_str()), Message(MsgWrongPassword));
  EXPECT_EQ(freshRun("right"), 0);
  ExpectSameTree(source, out);
}

TEST_F(PasswordTest, NoPasswordHeldEndsTheRun) {
  ExpectFatal(Extract(zip(), nullptr), Message(MsgNoPassword));
  EXPECT_TRUE(ReadBytes(out / "plain.txt") == plain);
  EXPECT_FALSE(fs::exists(out / "secret.txt"));
}

TEST_F(PasswordTest, RightPasswordExtractsBoth) {
  EXPECT_EQ(Extract(zip(), "right"), 0);
  ExpectSameTree(source, out);
}

TEST_F(PasswordTest, EncryptionHeaderCutShortIsReadError14) {
  std::vector<ZipEntryInfo> entries = ListZip(zip());
  std::vector<uint8_t> bytes = ReadBytes(zip());
  bytes.resize(entries[1].dataOffset + 5);
  WriteBytes(zip(), bytes);
  ExpectFatal(Extract(zip(), "right"), ReadError(zip(), 14));
}

// An encrypted entry too small to hold its 12-byte header fails the same way, before any byte
// of the next record is taken for the header.
TEST_F(PasswordTest, EncryptedEntryBelow12BytesIsReadError14) {
  std::vector<ZipEntryInfo> entries = ListZip(zip());
  std::vector<uint8_t> bytes = ReadBytes(zip());
  Put32(bytes, entries[1].localOffset + 18, 11);
  WriteBytes(zip(), bytes);
  ExpectFatal(Extract(zip(), "right"), ReadError(zip(), 14));
  EXPECT_FALSE(fs::exists(out / "secret.txt"));
}

TEST_F(DamageTest, UnsupportedMethodLeavesTheEmptyFile) {
  WriteBytes(source / "b.txt", TextBytes(20000, 8));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && 7zz a -tzip -mm=BZip2 -bd -bso0 -bsp0 ../a.zip b.txt"));
  ASSERT_EQ(ListZip(zip())[0].method, 12);
  ExpectFatal(Extract(zip()), Message(MsgUnsupportedMethod));
  ASSERT_TRUE(fs::exists(out / "b.txt"));
  EXPECT_EQ(fs::file_size(out / "b.txt"), 0u);
}

// A file stands where a folder is needed: the folder walk passes over it, and the output file
// below it cannot be created.
TEST_F(DamageTest, FileWhereAFolderMustBeIsCannotCreate) {
  fs::create_directories(source / "a");
  WriteBytes(source / "a" / "b.txt", TextBytes(10, 1));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q -D ../a.zip a/b.txt"));
  WriteBytes(out / "a", {'x'});
  ExpectFatal(Extract(zip()), Message(MsgCannotCreate, Win(out / "a" / "b.txt").c_str()));
}

TEST_F(DamageTest, ShortWriteIsWriteErrorAndKeepsWhatWasWritten) {
  WriteBytes(source / "big.bin", NoiseBytes(10000, 2));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q -0 ../a.zip big.bin"));
  ScopedHook fullDisk(HostPosix::WriteBudget, uint64_t(3000));
  ExpectFatal(Extract(zip()), Message(MsgWriteError, Win(out / "big.bin").c_str()));
  EXPECT_EQ(fs::file_size(out / "big.bin"), 3000u);
}

TEST_F(DamageTest, ConfirmedAbortEndsQuietlyAfterThatWrite) {
  WriteBytes(source / "big.bin", NoiseBytes(10000, 2));
  WriteBytes(source / "later.txt", TextBytes(10, 2));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q -0 ../a.zip big.bin later.txt"));
  runUiRecorder.abortAtPoll = 2;
  EXPECT_EQ(Extract(zip()), 2);
  EXPECT_EQ(Shown(), 0);
  EXPECT_EQ(fs::file_size(out / "big.bin"), 4096u);
  EXPECT_FALSE(fs::exists(out / "later.txt"));
}

// An abort inside a dynamic block unwinds past the decoder, which holds that block's tables;
// the run releases them (the leak checker would also report them at exit).
TEST_F(DamageTest, AbortInsideADeflatedEntryReleasesTheDecoderTables) {
  WriteBytes(source / "text.txt", TextBytes(300000, 4));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q -9 ../a.zip text.txt"));
  runUiRecorder.abortAtPoll = 3;
  EXPECT_EQ(Extract(zip()), 2);
  EXPECT_EQ(Shown(), 0);
  EXPECT_EQ(fs::file_size(out / "text.txt"), 3u * 2048);
  EXPECT_EQ(inflater.Tables, nullptr);
}

// Records the walk does not expect, in an archive that is not spanned.
TEST_F(DamageTest, UnknownSignatureIsInvalidHeader) {
  WriteBytes(source / "x.txt", TextBytes(10, 1));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q ../a.zip x.txt"));
  std::vector<ZipEntryInfo> entries = ListZip(zip());
  std::vector<uint8_t> bytes = ReadBytes(zip());
  bytes[entries[0].dataOffset + entries[0].compressedSize + 2] = 9;  // the central signature
  WriteBytes(zip(), bytes);
  ExpectFatal(Extract(zip()), Message(MsgInvalidHeader));
  EXPECT_TRUE(fs::exists(out / "x.txt"));
}

TEST_F(DamageTest, SpanningMarkerInAnUnspannedArchiveIsInvalidHeader) {
  WriteBytes(source / "x.txt", TextBytes(10, 1));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q ../a.zip x.txt && printf 'PK\\007\\010' > ../m.zip && cat ../a.zip >> ../m.zip"));
  ExpectFatal(Extract(work / "m.zip"), Message(MsgInvalidHeader));
}

TEST_F(DamageTest, SingleSegmentMarkerAndTrailingBytesArePassedOver) {
  WriteBytes(source / "x.txt", TextBytes(10, 1));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q ../a.zip x.txt && echo note | zip -q -z ../a.zip && "
                                "printf 'PK00' > ../m.zip && cat ../a.zip >> ../m.zip && printf 'junk after' >> ../m.zip"));
  EXPECT_EQ(Extract(work / "m.zip"), 0) << runUiRecorder.LastText();
  EXPECT_EQ(Shown(), 0);
  ExpectSameTree(source, out);
}

// An archive start past the end of the file (at 2 GiB here, beyond the reach of a signed 32-bit
// seek, which once failed there with message 37) is reached like any position; the first
// signature then comes up short.
TEST_F(DamageTest, ArchiveStartBeyondTheFileIsAShortRead) {
  WriteBytes(source / "x.txt", TextBytes(10, 1));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q ../a.zip x.txt"));
  ExpectFatal(Extract(zip(), nullptr, 0x80000000u), ReadError(zip(), 9));
}

// A deflate stream that ends before the entry's compressed size: the walk continues behind the
// entry's data, not inside it.
TEST_F(DamageTest, StreamEndingBeforeTheEntryDataIsSteppedOver) {
  WriteBytes(source / "one.txt", TextBytes(3000, 1));
  WriteBytes(source / "two.txt", TextBytes(3000, 2));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q -9 ../a.zip one.txt two.txt"));
  std::vector<ZipEntryInfo> entries = ListZip(zip());
  std::vector<uint8_t> bytes = ReadBytes(zip());
  size_t end = entries[0].dataOffset + entries[0].compressedSize;
  // More than a refill's worth, so that the decoder never asks for the last of it.
  bytes.insert(bytes.begin() + long(end), 5000, 0x5A);
  Put32(bytes, entries[0].localOffset + 18, entries[0].compressedSize + 5000);
  WriteBytes(zip(), bytes);
  EXPECT_EQ(Extract(zip()), 0) << runUiRecorder.LastText();
  ExpectSameTree(source, out);
}

// A skip of 4 GiB - 16 bytes (a declined entry's claimed size) moves forward past the end of
// the file and ends at the next signature read, instead of moving backwards into the archive.
TEST_F(DamageTest, HugeSkipNeverMovesBackwards) {
  WriteBytes(source / "x.txt", TextBytes(10, 1));
  ASSERT_NO_FATAL_FAILURE(Shell("cd src && zip -q -0 ../a.zip x.txt"));
  std::vector<uint8_t> bytes = ReadBytes(zip());
  Put32(bytes, 18, 0xFFFFFFF0u);
  WriteBytes(zip(), bytes);
  WriteBytes(out / "x.txt", {'o', 'l', 'd'});
  runUiRecorder.Answer(RunUi::AnswerNo);
  int code = Extract(zip());
  EXPECT_EQ(code, 2);
  ASSERT_EQ(Shown(), 2);
  EXPECT_EQ(ShownText(1), ReadError(zip(), 9));
}

}  // namespace
