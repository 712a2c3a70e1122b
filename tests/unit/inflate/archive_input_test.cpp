// The archive input: refills from the archive file never past the entry's compressed size, the
// end of input, memory mode, decryption of every refilled chunk, and the short-read report.
#include <gtest/gtest.h>

#include <setjmp.h>

#include <string>

#include "archive/traditional_decryptor.h"
#include "image/message_catalog.h"
#include "inflate/crc32.h"
#include "runtime/failure.h"
#include "runtime/run_ui_posix.h"
#include "unit/inflate/deflate_test_support.h"

using namespace deflate_test;

namespace {

class ArchiveInputTest : public testing::Test {
 protected:
  // The entry's data stands at offset in a file, between other bytes; the input is set up as the
  // entry output sets it up.
  void OpenEntry(uint32_t offset, uint32_t size, uint32_t compressedSize) {
    file_ = RandomBytes(offset + size + 64, offset * 31 + size);
    path_ = DecoderRig::TempPath("archive-input.bin");
    DecoderRig::WriteFile(path_, file_);
    process.ArchiveFile = Host::Open(path_.c_str(), Host::OpenReadDenyWrite);
    ASSERT_GT(process.ArchiveFile, 0);
    Host::Seek(process.ArchiveFile, int32_t(offset), Host::SeekFromStart);
    entryInput.Start(compressedSize);
    archiveInput.StartSource(EntryInput::ChunkSource, &entryInput);
    offset_ = offset;
  }
  void TearDown() override {
    if (process.ArchiveFile > 0)
      Host::Close(process.ArchiveFile);
    process.ArchiveFile = 0;
    extractionRun.EncryptedFlag = false;
    if (!path_.empty())
      remove(path_.c_str());
  }

  // Reads to the end of input, noting the size of every refill.
  Bytes ReadToEnd() {
    Bytes got;
    uint16_t cell = 0;
    for (;;) {
      const int32_t before = archiveInput.Available;
      if (archiveInput.NextByte(cell) == 0)
        break;
      EXPECT_LE(cell, 0xFF);
      got.push_back(uint8_t(cell));
      if (before == 0)
        refills.push_back(uint32_t(archiveInput.Available) + 1);
    }
    return got;
  }

  Bytes Entry(uint32_t size) const { return Bytes(file_.begin() + offset_, file_.begin() + offset_ + size); }

  DecoderRig rig_;  // the input's buffer and a clean process-wide state
  Bytes file_;
  std::string path_;
  uint32_t offset_ = 0;
  std::vector<uint32_t> refills;
};

constexpr uint32_t Chunk = InputChunkSize;

struct RefillCase {
  uint32_t size;
  std::vector<uint32_t> refills;
};

class EntrySizes : public ArchiveInputTest, public testing::WithParamInterface<RefillCase> {};

TEST_P(EntrySizes, RefillInChunksOfAtMostTheChunkSizeAndStopAtTheEntryEnd) {
  const RefillCase& c = GetParam();
  OpenEntry(777, c.size, c.size);
  const Bytes got = ReadToEnd();
  EXPECT_TRUE(got == Entry(c.size));
  EXPECT_EQ(refills, c.refills);
  EXPECT_EQ(entryInput.Remaining, 0u);
  EXPECT_EQ(Host::Seek(process.ArchiveFile, 0, Host::SeekFromCurrent), int32_t(777 + c.size))
      << "the file stands at the first byte behind the entry";

  // The end stays the end: 0 again, the cell untouched, nothing buffered.
  for (int i = 0; i < 3; ++i) {
    uint16_t cell = 0xBEEF;
    EXPECT_EQ(archiveInput.NextByte(cell), 0);
    EXPECT_EQ(cell, 0xBEEF);
    EXPECT_EQ(archiveInput.Available, 0);
  }
}

// Runs of at most 700 bytes take the same bytes, with the same refills, and end at the same
// place as byte after byte.
TEST_P(EntrySizes, RunsTakeTheSameBytesAsByteAfterByte) {
  const RefillCase& c = GetParam();
  OpenEntry(777, c.size, c.size);
  Bytes got;
  const uint8_t* run;
  for (;;) {
    const int32_t before = archiveInput.Available;
    const uint32_t n = archiveInput.TakeRun(run, 700);
    if (n == 0)
      break;
    ASSERT_LE(n, 700u);
    if (before == 0)
      refills.push_back(uint32_t(archiveInput.Available) + n);
    got.insert(got.end(), run, run + n);
  }
  EXPECT_TRUE(got == Entry(c.size));
  EXPECT_EQ(refills, c.refills);
  EXPECT_EQ(Host::Seek(process.ArchiveFile, 0, Host::SeekFromCurrent), int32_t(777 + c.size));
  EXPECT_EQ(archiveInput.TakeRun(run, 700), 0u);
  EXPECT_EQ(archiveInput.Available, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EntrySizes,
                         testing::Values(RefillCase{0, {}}, RefillCase{1, {1}},
                                         RefillCase{Chunk - 1, {Chunk - 1}}, RefillCase{Chunk, {Chunk}},
                                         RefillCase{Chunk + 1, {Chunk, 1}},
                                         RefillCase{3 * Chunk, {Chunk, Chunk, Chunk}},
                                         RefillCase{2 * Chunk + 904, {Chunk, Chunk, 904}}),
                         [](const testing::TestParamInfo<RefillCase>& info) {
                           return "Size" + std::to_string(info.param.size);
                         });

// A memory block is the whole input, whatever a run left in the entry's count; the archive file
// is never read (it is not even open).
TEST_F(ArchiveInputTest, MemoryBlockYieldsExactlyItsBytes) {
  for (uint32_t size : {0u, 1u, 231u, 1873u, 2048u, 5000u}) {
    SCOPED_TRACE(size);
    refills.clear();
    const Bytes block = RandomBytes(size, size);
    entryInput.Start(12345);
    process.ArchiveFile = -1;
    archiveInput.StartMemory(block.data(), size);
    EXPECT_TRUE(ReadToEnd() == block);
    uint16_t cell = 0x1234;
    EXPECT_EQ(archiveInput.NextByte(cell), 0);
    EXPECT_EQ(cell, 0x1234);
    archiveInput.EndMemory();
    EXPECT_EQ(archiveInput.Cursor, nullptr);
    EXPECT_EQ(entryInput.Remaining, 12345u);
  }
  process.ArchiveFile = 0;
}

// Each refilled chunk is decrypted in place; the keys advance over every byte of a chunk, also
// over those the reader never asks for.
TEST_F(ArchiveInputTest, EncryptedChunksAreDeliveredPlain) {
  Crc32::BuildTable();
  const Bytes plain = SampleData(DataKind::Text, 3000, 12);
  TraditionalDecryptor::InitKeys("secret");
  Bytes cipher(plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    cipher[i] = uint8_t(plain[i] ^ TraditionalDecryptor::DecryptByte());
    TraditionalDecryptor::UpdateKeys(plain[i]);
  }
  uint32_t keysAfterAll[3];
  memcpy(keysAfterAll, TraditionalDecryptor::Keys, sizeof keysAfterAll);

  OpenEntry(13, 3000, 3000);
  std::copy(cipher.begin(), cipher.end(), file_.begin() + 13);
  DecoderRig::WriteFile(path_, file_);
  TraditionalDecryptor::InitKeys("secret");
  extractionRun.EncryptedFlag = true;

  uint16_t cell;
  Bytes got;
  for (int i = 0; i < 2500; ++i) {
    ASSERT_EQ(archiveInput.NextByte(cell), 8);
    got.push_back(uint8_t(cell));
  }
  EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin()));
  EXPECT_EQ(memcmp(TraditionalDecryptor::Keys, keysAfterAll, sizeof keysAfterAll), 0)
      << "the second chunk was decrypted whole";
}

// An unspanned archive that ends inside an entry: message 36 with the program path and " <2>".
TEST_F(ArchiveInputTest, ShortReadReportsReadError2) {
  char scratch[MessageScratchSize];
  process.MessageScratch = scratch;
  strcpy(process.ProgramPath, "C:\\Setup\\TORVEX.EXE");
  MessageCatalog::Load();
  OpenEntry(100, 500, 900);  // 564 bytes follow the offset in the file
  runUiRecorder.Reset();
  AbortPoint point;
  Failure::Current = &point;
  volatile int code = setjmp(point.Where);
  if (code == 0) {
    ReadToEnd();
    ADD_FAILURE() << "the short read was not reported";
  }
  Failure::Current = nullptr;
  MessageCatalog::Release();
  process.MessageScratch = nullptr;
  EXPECT_EQ(code, 2);
  ASSERT_EQ(runUiRecorder.shownCount, 1);
  EXPECT_STREQ(runUiRecorder.shown[0].text,
               "Error reading C:\\Setup\\TORVEX.EXE.  Possible cause: bad disk or file transfer error. <2>");
}

}  // namespace
