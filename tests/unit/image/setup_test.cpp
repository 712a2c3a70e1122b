// Set-up over images made here: the image check, the header, the end record, the entry point.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "image/header_texts.h"
#include "image/message_catalog.h"
#include "image/setup.h"
#include "inflate/archive_input.h"
#include "inflate/inflater.h"
#include "inflate/output_buffer.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/process_state.h"
#include "runtime/run_ui_posix.h"
#include "runtime/sfx_config.h"
#include "unit/image/trap.h"

namespace {

const char kDamaged[] =
    "Zip file is damaged, truncated, or has been changed since it was created.   If you downloaded "
    "this file, try downloading again.";

// ---- a built image ------------------------------------------------------------------------
//
//   0x000  DOS header, e_lfanew = 0x80
//   0x080  PE signature, file header, optional header (248 bytes); AddressOfEntryPoint 0x1234
//   0x178  section table and the stub's sections (filler)
//   0x300  SfxConfig
//   0x600  SfxHeader (headerStart), then the archive (archiveStart) made by Info-ZIP zip
constexpr uint32_t kNewHeader = 0x80;
constexpr uint32_t kEntryPoint = 0x1234;
constexpr uint32_t kConfigAt = 0x300;
constexpr uint32_t kHeaderStart = 0x600;
const uint8_t kMarker[8] = {'Q', 'Z', 'V', 0x01, 's', 'f', 'x', 0x02};

// Writes v little-endian, low byte first, so 0x1234 at `at` becomes 34 12 00 00; the caller must
// keep at+3 inside b, since operator[] checks nothing.
void Put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = uint8_t(v >> 8 * i);
}

// mkdtemp replaces the XXXXXX in the local pattern, and the result is copied into the returned
// string before pattern goes away; on failure the test is marked failed but goes on in /tmp.
std::string TempFolder() {
  char pattern[] = "/tmp/torvex-setup-XXXXXX";
  const char* made = mkdtemp(pattern);
  EXPECT_NE(made, nullptr);
  return made ? made : "/tmp";
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// A small archive from Info-ZIP zip, made once per test program.
const std::vector<uint8_t>& ZipArchive() {
  // Kept for the whole test program, and the empty check means zip runs once; -q keeps zip quiet
  // and -X leaves out extra file attributes.
  static std::vector<uint8_t> archive;
  if (archive.empty()) {
    std::string folder = TempFolder();
    std::string command = "cd " + folder +
                          " && printf 'hello, world\\n' > hello.txt && zip -q -X archive.zip hello.txt";
    // Every image needs the archive, so a missing zip stops the whole program rather than failing
    // one test.
    if (system(command.c_str()) != 0) {
      ADD_FAILURE() << "Info-ZIP zip is needed: " << command;
      abort();
    }
    archive = ReadAll(folder + "/archive.zip");
    // The archive is already in memory, so its folder can go.
    system(("rm -rf " + folder).c_str());
  }
  return archive;
}

// bytes is the whole image, archiveStart the offset where the zip begins right after the header
// strings, endRecord the image offset of the last end-of-central-directory signature.
struct Image {
  std::vector<uint8_t> bytes;
  uint32_t archiveStart;
  uint32_t endRecord;
};

// Joins the strings, each followed by its NUL: {"ab", ""} gives 'a','b',0,0. An empty list gives
// an empty vector, which BuildImage writes as HeaderStart 0.
std::vector<uint8_t> Header(const std::vector<std::string>& strings) {
  std::vector<uint8_t> h;
  for (const std::string& s : strings) {
    h.insert(h.end(), s.begin(), s.end());
    h.push_back(0);
  }
  return h;
}

// Recomputes the range CRC as the stored value expects it: the bytes before archiveStart, with the
// four bytes right behind the 8-byte marker zeroed so the stored CRC never covers itself.
uint32_t RangeCrc(const std::vector<uint8_t>& bytes, uint32_t archiveStart, uint32_t flags) {
  std::vector<uint8_t> range(bytes.begin(), bytes.begin() + archiveStart);
  Put32(range, kConfigAt + 8, 0);
  // The section table follows 248 bytes of PE32 headers, or 264 of PE32+ (magic 0x20B).
  bool pe32Plus = bytes[kNewHeader + 24] == 0x0B && bytes[kNewHeader + 25] == 0x02;
  // With SFX_CRC_AFTER_HEADERS on a PE32 image the range runs from 0x80+248 = 0x178 up to
  // archiveStart; without it, from 0.
  uint32_t start = (flags & SFX_CRC_AFTER_HEADERS) ? kNewHeader + (pe32Plus ? 264 : 248) : 0;
  return uint32_t(crc32(0, range.data() + start, archiveStart - start));
}

// Lays out the image as the map above shows. Without withCrc the StoredCrc field keeps the zero
// that assign gave it.
Image BuildImage(const std::vector<uint8_t>& header, uint32_t flags, bool withCrc = true) {
  Image image;
  std::vector<uint8_t>& b = image.bytes;
  // The zero prefix is exactly kHeaderStart long, so the header inserted next lands at 0x600,
  // which is the HeaderStart written below.
  b.assign(kHeaderStart, 0);
  b[0] = 'M', b[1] = 'Z';
  // Offset 60 (0x3C) is e_lfanew in the DOS header.
  Put32(b, 60, kNewHeader);
  b[kNewHeader] = 'P', b[kNewHeader + 1] = 'E';
  // AddressOfEntryPoint lies 40 bytes past e_lfanew: 4 of signature, 20 of file header, 16 into
  // the optional header.
  Put32(b, kNewHeader + 40, kEntryPoint);
  // Non-zero filler between the headers and the config, so a changed section byte moves the CRC.
  for (uint32_t i = kNewHeader + 248; i < kConfigAt; ++i)
    b[i] = uint8_t(i * 13);
  memcpy(&b[kConfigAt], kMarker, sizeof kMarker);
  b.insert(b.end(), header.begin(), header.end());
  // With kStrings the header is 12+9+14+9+12 = 56 bytes, so archiveStart is 0x600+56 = 0x638.
  image.archiveStart = uint32_t(b.size());
  const std::vector<uint8_t>& zip = ZipArchive();
  std::string z(zip.begin(), zip.end());
  // rfind takes the last end-record signature in the zip, shifted to its offset in the image.
  image.endRecord = image.archiveStart + uint32_t(z.rfind(std::string("PK\x05\x06", 4)));
  b.insert(b.end(), zip.begin(), zip.end());

  Put32(b, kConfigAt + SfxLayout::ArchiveStart, image.archiveStart);
  // HeaderStart 0 marks an image without header strings.
  Put32(b, kConfigAt + SfxLayout::HeaderStart, header.empty() ? 0 : kHeaderStart);
  Put32(b, kConfigAt + SfxLayout::EndRecordOffset, image.endRecord);
  // 13 is the length of "hello, world\n", the one file in the archive.
  Put32(b, kConfigAt + SfxLayout::TotalUncompressed, 13);
  Put32(b, kConfigAt + SfxLayout::OptionFlags, flags);
  b[kConfigAt + SfxLayout::CompleteMark] = 0xFF;
  b[kConfigAt + SfxLayout::CompleteMark + 1] = 0xFF;
  Put32(b, kConfigAt + SfxLayout::EntryPointRva, kEntryPoint);
  // The CRC is written last, since every config field written before it lies inside the range.
  if (withCrc)
    Put32(b, kConfigAt + SfxLayout::StoredCrc, RangeCrc(b, image.archiveStart, flags));
  return image;
}

// In order: target folder, reserved text, start-up message, caption, info text, as
// GoodImageFillsEverything reads them back.
const std::vector<std::string> kStrings = {"c:\\unzipped", "reserved", "Read me first", "My Setup", "Built today"};

// Runs set-up on a file; the program sees the configuration of `loaded` in its data (as the
// builder wrote it), while `file` is what lies on the disk, perhaps changed since.
class SetUpTest : public testing::Test {
 protected:
  // Zeroes the process and header-text globals and points the four text pointers at this fixture's
  // buffers, so each test starts from empty texts and no start-up message.
  void SetUp() override {
    folder_ = TempFolder();
    memset(&process, 0, sizeof process);
    memset(&headerTexts, 0, sizeof headerTexts);
    headerTexts.CaptionText = caption_;
    headerTexts.InfoText = info_;
    headerTexts.AfterUnzipCommand = command_;
    headerTexts.AfterUnzipParameters = parameters_;
    memset(caption_, 0, sizeof caption_);
    memset(info_, 0, sizeof info_);
    memset(command_, 0, sizeof command_);
    memset(parameters_, 0, sizeof parameters_);
    runUiRecorder.Reset();
  }
  void TearDown() override {
    Setup::TearDown();
    MessageCatalog::Release();
    // The start-up message is released and nulled so the next test's nullptr checks hold.
    Host::Release(headerTexts.StartupMessage);
    headerTexts.StartupMessage = nullptr;
    SfxConfig::Block = nullptr;
    system(("rm -rf " + folder_).c_str());
  }

  // Every call overwrites the same setup.exe in this test's folder.
  std::string Write(const std::vector<uint8_t>& file) {
    std::string path = folder_ + "/setup.exe";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    return path;
  }

  // The code set-up ended with (TrapNone when it completed).
  int Run(const Image& loaded, const std::vector<uint8_t>& file) {
    // loaded_ keeps the copy alive for the run, since SfxConfig::Block points into it rather than
    // into the file.
    loaded_ = loaded.bytes;
    SfxConfig::Block = loaded_.data() + kConfigAt;
    strcpy(process.ProgramPath, Write(file).c_str());
    // The lambda captures nothing, so everything reaches Setup::Run through globals set up above.
    return Trap([] { Setup::Run(); });
  }
  int Run(const Image& image) { return Run(image, image.bytes); }

  std::string folder_;
  std::vector<uint8_t> loaded_;
  char caption_[HeaderSize::CaptionText];
  char info_[HeaderSize::InfoText];
  char command_[SfxLayout::CommandTextSize];
  char parameters_[SfxLayout::CommandTextSize];
};

// SFX_CAPTION is set, so all five strings land in their fields.
TEST_F(SetUpTest, GoodImageFillsEverything) {
  Image image = BuildImage(Header(kStrings), SFX_CAPTION);
  ASSERT_EQ(Run(image), TrapNone) << runUiRecorder.LastText();
  EXPECT_EQ(runUiRecorder.shownCount, 0);
  EXPECT_STREQ(process.TargetFolder, "c:\\unzipped");
  EXPECT_STREQ(headerTexts.ReservedText, "reserved");
  ASSERT_NE(headerTexts.StartupMessage, nullptr);
  EXPECT_STREQ(headerTexts.StartupMessage, "Read me first");
  EXPECT_STREQ(headerTexts.CaptionText, "My Setup");
  EXPECT_STREQ(headerTexts.InfoText, "Built today");
  EXPECT_NE(process.ArchiveFile, 0);
  EXPECT_NE(inflater.Window, nullptr);
  EXPECT_NE(archiveInput.Buffer, nullptr);
  EXPECT_NE(outputBuffer.Buffer, nullptr);
  EXPECT_STREQ(MessageCatalog::Text(MsgAuto), "AUTO");
  // Checks every one of the InputBufferSize bytes.
  for (uint32_t i = 0; i < InputBufferSize; ++i)
    ASSERT_EQ(archiveInput.Buffer[i], 0) << "the input buffer starts zero-filled";

  // Torn down here to check the release; the fixture's TearDown calls Setup::TearDown once more
  // afterwards.
  Setup::TearDown();
  EXPECT_EQ(process.ArchiveFile, 0);
  EXPECT_EQ(inflater.Window, nullptr);
  EXPECT_EQ(archiveInput.Buffer, nullptr);
  EXPECT_EQ(outputBuffer.Buffer, nullptr);
}

// An empty header gives HeaderStart 0, so no string is split and all texts stay as SetUp left
// them.
TEST_F(SetUpTest, NoHeaderLeavesTheTextsEmpty) {
  Image image = BuildImage({}, SFX_CAPTION);
  ASSERT_EQ(Run(image), TrapNone) << runUiRecorder.LastText();
  EXPECT_STREQ(process.TargetFolder, "");
  EXPECT_EQ(headerTexts.StartupMessage, nullptr);
  EXPECT_STREQ(headerTexts.CaptionText, "");
  EXPECT_STREQ(headerTexts.InfoText, "");
}

// With flags 0 the fourth string is passed over, but the fifth is still taken.
TEST_F(SetUpTest, CaptionSkippedWithoutItsFlag) {
  Image image = BuildImage(Header({"", "", "", "Not a caption", "Info behind it"}), 0);
  ASSERT_EQ(Run(image), TrapNone) << runUiRecorder.LastText();
  EXPECT_STREQ(headerTexts.CaptionText, "");
  EXPECT_STREQ(headerTexts.InfoText, "Info behind it");
  EXPECT_EQ(headerTexts.StartupMessage, nullptr) << "an empty third string is no start-up message";
}

// Passes expects no message; the other two expect code 2 and one message with its text.
enum Outcome { Passes, HeaderCorrupt, Damaged };

struct DamageCase {
  const char* name;
  uint32_t flags;
  bool withCrc;
  int32_t offset;      // byte changed; negative counts from archiveStart, 0 is inside the archive,
                       // 0x7FFFFFFF none. The program's data changes with the file, the marker aside.
  int32_t truncateBy;  // bytes cut off the file's end
  bool noEndRecord;    // endRecordOffset 0
  Outcome outcome;
};

constexpr int32_t kNone = 0x7FFFFFFF;

// With CRC over the whole range, any byte before archiveStart counts, while the zip itself lies
// outside it; with SFX_CRC_AFTER_HEADERS the DOS stub and PE headers fall outside and the section
// table is the first byte inside.
const DamageCase kDamage[] = {
    {"SectionByte", 0, true, 0x200, 0, false, HeaderCorrupt},
    {"ConfigField", 0, true, kConfigAt + SfxLayout::TotalUncompressed, 0, false, HeaderCorrupt},
    {"StoredCrcItself", 0, true, kConfigAt + SfxLayout::StoredCrc, 0, false, HeaderCorrupt},
    {"HeaderString", 0, true, kHeaderStart + 2, 0, false, HeaderCorrupt},
    {"LastByteOfRange", 0, true, -1, 0, false, HeaderCorrupt},
    {"DosStub", 0, true, 0x70, 0, false, HeaderCorrupt},
    {"BehindArchiveStart", 0, true, 0, 0, false, Passes},
    {"NoCheckWithoutCrc", 0, false, 0x200, 0, false, Passes},
    {"PeHeaderOutsideRangeAfterHeaders", SFX_CRC_AFTER_HEADERS, true, kNewHeader + 8, 0, false, Passes},
    {"DosStubOutsideRangeAfterHeaders", SFX_CRC_AFTER_HEADERS, true, 0x70, 0, false, Passes},
    {"SectionTableAfterHeaders", SFX_CRC_AFTER_HEADERS, true, kNewHeader + 248, 0, false, HeaderCorrupt},
    {"MarkerGone", 0, true, kConfigAt + 3, 0, false, HeaderCorrupt},
    {"TruncatedArchive", 0, true, kNone, 30, false, Damaged},
    {"TruncatedArchiveNotLookedFor", 0, true, kNone, 30, true, Passes},
    {"TruncatedIntoTheHeader", 0, false, kNone, 500, false, HeaderCorrupt},
    {"EndRecordSignatureChanged", 0, true, kNone, 0, false, Damaged},
};

// The damage fixture, one instance per DamageCase.
class Damage : public SetUpTest, public testing::WithParamInterface<DamageCase> {};

TEST_P(Damage, IsFoundWhereItMatters) {
  const DamageCase& c = GetParam();
  Image image = BuildImage(Header(kStrings), c.flags, c.withCrc);
  // The end-record offset lies inside the range, so zeroing it needs a fresh stored CRC.
  if (c.noEndRecord) {
    Put32(image.bytes, kConfigAt + SfxLayout::EndRecordOffset, 0);
    if (c.withCrc)
      Put32(image.bytes, kConfigAt + SfxLayout::StoredCrc, RangeCrc(image.bytes, image.archiveStart, c.flags));
  }
  std::vector<uint8_t> file = image.bytes;
  if (c.offset != kNone) {
    // Offset -1 with kStrings gives 0x638-1 = 0x637, the last NUL of the header; 0 gives
    // archiveStart+30, a byte inside the zip.
    uint32_t at = c.offset < 0 ? image.archiveStart + c.offset : c.offset == 0 ? image.archiveStart + 30 : c.offset;
    file[at] ^= 0x20;
    // Config bytes past the marker are changed in the loaded copy as well, so memory and disk
    // agree; in StoredCrcItself the file's CRC still matches the original, but the value held in
    // memory no longer does.
    if (at >= kConfigAt + 8 && at < kConfigAt + SfxLayout::Size)
      image.bytes[at] ^= 0x20;
  }
  // Changing the fourth signature byte leaves no end record at the stored offset.
  if (std::string(c.name) == "EndRecordSignatureChanged")
    file[image.endRecord + 3] = 0x07;
  // truncateBy 0 keeps the file whole.
  file.resize(file.size() - c.truncateBy);

  int code = Run(image, file);
  switch (c.outcome) {
    case Passes:
      EXPECT_EQ(code, TrapNone) << runUiRecorder.LastText();
      EXPECT_EQ(runUiRecorder.shownCount, 0);
      break;
    case HeaderCorrupt:
      EXPECT_EQ(code, 2);
      EXPECT_STREQ(runUiRecorder.LastText(),
                   "Torvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error");
      EXPECT_EQ(runUiRecorder.shown[0].style, 0x10u) << "OK with the error icon";
      break;
    case Damaged:
      EXPECT_EQ(code, 2);
      EXPECT_STREQ(runUiRecorder.LastText(), kDamaged);
      EXPECT_EQ(runUiRecorder.shown[0].style, 0x10u);
      break;
  }
  // A failure shows at most one message.
  EXPECT_LE(runUiRecorder.shownCount, 1);
}

INSTANTIATE_TEST_SUITE_P(Images, Damage, testing::ValuesIn(kDamage),
                         [](const testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.name); });

// A PE32+ image (the 64-bit stub) has 16 more bytes of optional header: with
// SFX_CRC_AFTER_HEADERS its range starts at its own section table, e_lfanew + 264.
struct Pe32PlusCase {
  const char* name;
  uint32_t offset;  // byte changed after the CRC was taken
  bool passes;
};

// e_lfanew+250 lies between 248 and 264: inside a PE32 range, but before the PE32+ section table,
// so changing it passes.
const Pe32PlusCase kPe32Plus[] = {
    {"Unchanged", 0, true},
    {"OptionalHeaderTail", kNewHeader + 250, true},
    {"SectionTable", kNewHeader + 264, false},
};

class Pe32Plus : public SetUpTest, public testing::WithParamInterface<Pe32PlusCase> {};

TEST_P(Pe32Plus, RangeStartsAtItsSectionTable) {
  const Pe32PlusCase& c = GetParam();
  Image image = BuildImage(Header(kStrings), SFX_CRC_AFTER_HEADERS);
  image.bytes[kNewHeader + 24] = 0x0B;  // optional header magic 0x20B
  image.bytes[kNewHeader + 25] = 0x02;
  // The magic moves the range start from e_lfanew+248 to +264, so the CRC BuildImage stored no
  // longer fits and is taken again.
  Put32(image.bytes, kConfigAt + SfxLayout::StoredCrc,
        RangeCrc(image.bytes, image.archiveStart, SFX_CRC_AFTER_HEADERS));
  std::vector<uint8_t> file = image.bytes;
  if (c.offset != 0)
    file[c.offset] ^= 0x20;
  int code = Run(image, file);
  // A changed section-table byte must give code 2.
  EXPECT_EQ(code, c.passes ? TrapNone : 2) << runUiRecorder.LastText();
}

INSTANTIATE_TEST_SUITE_P(Images, Pe32Plus, testing::ValuesIn(kPe32Plus),
                         [](const testing::TestParamInfo<Pe32PlusCase>& i) { return std::string(i.param.name); });

// ---- the image check on its own -------------------------------------------------------------

struct RangeCase {
  const char* name;
  uint32_t markerAt;  // where the marker stands in a range of 200 bytes
  uint32_t length;    // the length handed to the check
  bool passes;
};

// The stored CRC behind the marker must lie inside the range: a marker in the last 11 bytes is
// the header-corrupt failure, never a read past the block.
const RangeCase kRanges[] = {
    {"MarkerWithRoomForCrc", 100, 200, true},
    {"CrcEndsTheRange", 188, 200, true},
    {"CrcOneByteOutside", 189, 200, false},
    {"MarkerEndsTheRange", 192, 200, false},
    {"MarkerBehindTheRange", 196, 200, false},
    {"LengthZero", 100, 0, false},
    {"LengthBelowMarker", 0, 7, false},
};

class Range : public SetUpTest, public testing::WithParamInterface<RangeCase> {};

// length and crc are static because the lambda handed to Trap captures nothing; file is 204 bytes
// so that each markerAt plus the 8 marker bytes fits.
TEST_P(Range, NeedsTheWholeBlockInside) {
  const RangeCase& c = GetParam();
  std::vector<uint8_t> file(204, 0x55);
  memcpy(&file[c.markerAt], kMarker, sizeof kMarker);
  static uint32_t length, crc;
  length = c.length;
  std::vector<uint8_t> range(file.begin(), file.begin() + c.length);
  // Only the CRC bytes inside the length are zeroed, as RangeCrc does.
  for (uint32_t i = c.markerAt + 8; i < c.markerAt + 12 && i < c.length; ++i)
    range[i] = 0;
  crc = uint32_t(crc32(0, range.data(), uInt(range.size())));
  // A zeroed static block serves as the config, so SfxConfig::Block stays valid after this
  // function returns.
  static uint8_t config[SfxLayout::Size];
  SfxConfig::Block = config;
  // ImageCheck reads the bytes from this open file, not from memory.
  process.ArchiveFile = Host::Open(Write(file).c_str(), Host::OpenReadDenyWrite);
  ASSERT_NE(process.ArchiveFile, Host::FileError);
  int code = Trap([] { Setup::ImageCheck(length, crc, kMarker); });
  EXPECT_EQ(code, c.passes ? TrapNone : 2);
}

INSTANTIATE_TEST_SUITE_P(Ranges, Range, testing::ValuesIn(kRanges),
                         [](const testing::TestParamInfo<RangeCase>& i) { return std::string(i.param.name); });

TEST_F(SetUpTest, RangeStartBehindArchiveIsRefused) {
  Image image = BuildImage(Header(kStrings), SFX_CRC_AFTER_HEADERS);
  // The range would start at archiveStart+248, past its own end; stored CRC 1 rules out a chance
  // match.
  Put32(image.bytes, 60, image.archiveStart);  // e_lfanew + 248 beyond the range
  Put32(image.bytes, kConfigAt + SfxLayout::StoredCrc, 1);
  EXPECT_EQ(Run(image), 2);
}

// ---- the header strings -------------------------------------------------------------------

struct SplitCase {
  const char* name;
  std::vector<std::string> strings;
  bool keepCaption;
  bool accepted;
};

// The longest string each buffer takes is 260, 103, 513, 64 and 511; one more byte is refused,
// even for a caption skipped without its flag, and four strings lack the fifth NUL.
const SplitCase kSplits[] = {
    {"AllFive", kStrings, true, true},
    {"AllEmpty", {"", "", "", "", ""}, true, true},
    {"LongestOfEach", {std::string(260, 'f'), std::string(103, 'r'), std::string(513, 's'), "", ""}, true, true},
    {"LongestCaptionAndInfo", {"", "", "", std::string(64, 'c'), std::string(511, 'i')}, true, true},
    {"FolderTooLong", {std::string(261, 'f'), "", "", "", ""}, true, false},
    {"ReservedTooLong", {"", std::string(104, 'r'), "", "", ""}, true, false},
    {"StartupMessageTooLong", {"", "", std::string(514, 's'), "", ""}, true, false},
    {"CaptionTooLong", {"", "", "", std::string(65, 'c'), ""}, true, false},
    {"SkippedCaptionTooLong", {"", "", "", std::string(65, 'c'), ""}, false, false},
    {"InfoTooLong", {"", "", "", "", std::string(512, 'i')}, true, false},
    {"FourStrings", {"a", "b", "c", "d"}, true, false},
};

class Split : public SetUpTest, public testing::WithParamInterface<SplitCase> {};

TEST_P(Split, TakesFiveStringsWithinTheirBuffers) {
  const SplitCase& c = GetParam();
  std::vector<uint8_t> header = Header(c.strings);
  // A refused split must leave this marker value untouched.
  strcpy(process.TargetFolder, "before");
  bool accepted = Setup::SplitHeader(header.data(), uint32_t(header.size()), c.keepCaption);
  ASSERT_EQ(accepted, c.accepted);
  if (!accepted) {
    EXPECT_STREQ(process.TargetFolder, "before") << "nothing changed";
    EXPECT_EQ(headerTexts.StartupMessage, nullptr);
    return;
  }
  EXPECT_EQ(process.TargetFolder, c.strings[0]);
  EXPECT_EQ(headerTexts.ReservedText, c.strings[1]);
  if (c.strings[2].empty())
    EXPECT_EQ(headerTexts.StartupMessage, nullptr);
  else
    EXPECT_EQ(headerTexts.StartupMessage, c.strings[2]);
  EXPECT_EQ(headerTexts.CaptionText, c.keepCaption ? c.strings[3] : "");
  EXPECT_EQ(headerTexts.InfoText, c.strings[4]);
}

INSTANTIATE_TEST_SUITE_P(Headers, Split, testing::ValuesIn(kSplits),
                         [](const testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.name); });

TEST_F(SetUpTest, SplitRefusesAnOverlongHeader) {
  // Five empty strings padded past HeaderMaxSize are refused on size alone; at exactly
  // HeaderMaxSize the trailing zeros are accepted.
  std::vector<uint8_t> header = Header({"", "", "", "", ""});
  header.resize(SfxLayout::HeaderMaxSize + 1, 0);
  EXPECT_FALSE(Setup::SplitHeader(header.data(), uint32_t(header.size()), true));
  header.resize(SfxLayout::HeaderMaxSize);
  EXPECT_TRUE(Setup::SplitHeader(header.data(), uint32_t(header.size()), true)) << "bytes behind the fifth string are ignored";
}

// ---- the command behind the fifth string ------------------------------------------------

struct CommandCase {
  const char* name;
  std::vector<std::string> behind;  // strings behind the fifth, each with its NUL
  bool accepted;
  std::string command;              // what the buffers then hold
  std::string parameters;
};

const std::string kTag = SfxLayout::CommandTag;

// The tag must be the string right behind the fifth, ending at its NUL; command and parameters
// each take up to 256 characters, and a tag without both strings is refused.
const CommandCase kCommands[] = {
    {"NothingBehind", {}, true, "", ""},
    {"CommandAndParameters", {kTag, "setup.exe", "/quiet"}, true, "setup.exe", "/quiet"},
    {"CommandAlone", {kTag, "disk1\\setup.exe", ""}, true, "disk1\\setup.exe", ""},
    {"LongestOfBoth", {kTag, std::string(256, 'c'), std::string(256, 'p')}, true, std::string(256, 'c'),
     std::string(256, 'p')},
    {"BytesBehindTheParametersIgnored", {kTag, "a.exe", "b", "junk"}, true, "a.exe", "b"},
    {"OtherBytesIgnoredAsEver", {"junk", "more"}, true, "", ""},
    {"TagNotRightBehindTheFifth", {"", kTag, "a.exe", ""}, true, "", ""},
    {"TagLettersWithoutItsNul", {kTag + "X", "a.exe", ""}, true, "", ""},
    {"CommandTooLong", {kTag, std::string(257, 'c'), ""}, false, "", ""},
    {"ParametersTooLong", {kTag, "a.exe", std::string(257, 'p')}, false, "", ""},
    {"ParametersMissing", {kTag, "a.exe"}, false, "", ""},
    {"TagAlone", {kTag}, false, "", ""},
};

class Command : public SetUpTest, public testing::WithParamInterface<CommandCase> {};

TEST_P(Command, FollowsTheTagBehindTheFifthString) {
  const CommandCase& c = GetParam();
  std::vector<std::string> strings = kStrings;
  strings.insert(strings.end(), c.behind.begin(), c.behind.end());
  std::vector<uint8_t> header = Header(strings);
  ASSERT_EQ(Setup::SplitHeader(header.data(), uint32_t(header.size()), true), c.accepted);
  // On refusal nothing is written, so InfoText stays empty.
  EXPECT_STREQ(headerTexts.InfoText, c.accepted ? "Built today" : "") << "all or nothing";
  EXPECT_EQ(command_, c.command);
  EXPECT_EQ(parameters_, c.parameters);
}

INSTANTIATE_TEST_SUITE_P(Headers, Command, testing::ValuesIn(kCommands),
                         [](const testing::TestParamInfo<CommandCase>& i) { return std::string(i.param.name); });

// The command part may take a header past the size of the five strings, and only that part.
TEST_F(SetUpTest, OnlyTheCommandPartMayPassTheHeaderSize) {
  // 261+1+514+1+479 = 1256 bytes, which the assert pins as HeaderMaxSize.
  std::vector<std::string> longFive = {std::string(260, 'f'), "", std::string(513, 's'), "", std::string(478, 'i')};
  std::vector<uint8_t> five = Header(longFive);
  ASSERT_EQ(five.size(), SfxLayout::HeaderMaxSize);

  std::vector<uint8_t> padded = five;
  // Bytes past HeaderMaxSize are taken only as a command part, and plain zeros hold no tag.
  padded.resize(SfxLayout::HeaderMaxSize + SfxLayout::CommandPartMaxSize, 0);
  EXPECT_FALSE(Setup::SplitHeader(padded.data(), uint32_t(padded.size()), true)) << "zeros are no command part";

  std::vector<std::string> withCommand = longFive;
  withCommand.insert(withCommand.end(), {kTag, std::string(256, 'c'), std::string(256, 'p')});
  std::vector<uint8_t> longest = Header(withCommand);
  ASSERT_EQ(longest.size(), SfxLayout::HeaderWithCommandMaxSize);
  EXPECT_TRUE(Setup::SplitHeader(longest.data(), uint32_t(longest.size()), true));
  EXPECT_EQ(command_, std::string(256, 'c'));

  // One byte past the longest header with a command is refused.
  longest.push_back(0);
  EXPECT_FALSE(Setup::SplitHeader(longest.data(), uint32_t(longest.size()), true));
}

TEST_F(SetUpTest, ImageWithTheLongestHeaderAndCommandPassesSetUp) {
  std::vector<std::string> strings = {std::string(260, 'f'), "", std::string(513, 's'), "", std::string(478, 'i'),
                                      kTag, "setup.exe", std::string(256, 'p')};
  // The same longest header as above with a command, now run through the whole set-up.
  Image image = BuildImage(Header(strings), 0);
  ASSERT_EQ(Run(image), TrapNone) << runUiRecorder.LastText();
  EXPECT_STREQ(command_, "setup.exe");
  EXPECT_EQ(parameters_, std::string(256, 'p'));
  EXPECT_EQ(headerTexts.InfoText, std::string(478, 'i'));
}

TEST_F(SetUpTest, OverlongHeaderInAnImageIsHeaderCorrupt) {
  // 701+1+601+1+1 = 1305 bytes, past the 1256 that HeaderMaxSize allows.
  Image image = BuildImage(Header({std::string(700, 'a'), "", std::string(600, 'b'), "", ""}), 0);
  EXPECT_EQ(Run(image), 2);
  EXPECT_STREQ(runUiRecorder.LastText(), Failure::HeaderCorruptText);
}

TEST_F(SetUpTest, UnopenableProgramIsHeaderCorrupt) {
  Image image = BuildImage(Header(kStrings), 0);
  loaded_ = image.bytes;
  SfxConfig::Block = loaded_.data() + kConfigAt;
  // No file exists at this path, so set-up cannot open its own program.
  strcpy(process.ProgramPath, (folder_ + "/missing.exe").c_str());
  EXPECT_EQ(Trap([] { Setup::Run(); }), 2);
  EXPECT_STREQ(runUiRecorder.LastText(), Failure::HeaderCorruptText);
}

// ---- the entry point -------------------------------------------------------------------------

struct EntryCase {
  const char* name;
  uint32_t expected;     // entryPointRva
  uint32_t newHeader;    // e_lfanew in the file
  uint32_t fileSize;     // 0: whole
  bool equal;
};

// A 63-byte file ends inside the 4-byte e_lfanew at 60; kNewHeader+247 is one byte short of the
// 248 header bytes; 0xFFFFFFF0 is negative when read as signed.
const EntryCase kEntries[] = {
    {"Matches", kEntryPoint, kNewHeader, 0, true},
    {"Changed", kEntryPoint + 1, kNewHeader, 0, false},
    {"ShortFile", kEntryPoint, kNewHeader, 63, false},
    {"HeadersCutShort", kEntryPoint, kNewHeader, kNewHeader + 247, false},
    {"NewHeaderBeyondFile", kEntryPoint, 0x100000, 0, false},
    {"NewHeaderNegative", kEntryPoint, 0xFFFFFFF0, 0, false},
};

class EntryPoint : public SetUpTest, public testing::WithParamInterface<EntryCase> {};

// Compares the config's entryPointRva in memory with the AddressOfEntryPoint read from the file on
// disk at e_lfanew+40.
TEST_P(EntryPoint, ComparesTheFilesOwnValue) {
  const EntryCase& c = GetParam();
  Image image = BuildImage(Header(kStrings), 0);
  std::vector<uint8_t> file = image.bytes;
  Put32(file, 60, c.newHeader);
  if (c.fileSize)
    file.resize(c.fileSize);
  loaded_ = image.bytes;
  // Only the expected value in memory changes; the file keeps 0x1234.
  Put32(loaded_, kConfigAt + SfxLayout::EntryPointRva, c.expected);
  SfxConfig::Block = loaded_.data() + kConfigAt;
  strcpy(process.ProgramPath, Write(file).c_str());
  EXPECT_EQ(Setup::EntryPointCheck(), c.equal);
}

INSTANTIATE_TEST_SUITE_P(Files, EntryPoint, testing::ValuesIn(kEntries),
                         [](const testing::TestParamInfo<EntryCase>& i) { return std::string(i.param.name); });

}  // namespace
