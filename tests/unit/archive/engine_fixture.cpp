/*
 * Prepares the engine's shared buffers and tables once per test program, resets the process, run
 * and configuration state before each test, and drives one run of RecordWalker::Run over an
 * archive through Extract or ExtractTo. Each test gets a fresh temporary work folder with src and
 * out below it; SetUp must have run before Extract, since it allocates the buffers the run writes
 * into. The remaining helpers read, patch and list archives through their central directory, make
 * repeatable test data, format catalog messages, pick passwords the check byte refuses, and
 * compare output trees.
 */
#include "engine_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "archive/extraction_run.h"
#include "archive/record_walker.h"
#include "archive/record_signatures.h"
#include "archive/traditional_decryptor.h"
#include "archive/zip_records.h"
#include "image/message_catalog.h"
#include "inflate/archive_input.h"
#include "inflate/crc32.h"
#include "inflate/inflater.h"
#include "inflate/output_buffer.h"
#include "runtime/host.h"
#include "runtime/host_posix.h"
#include "runtime/process_state.h"
#include "runtime/run_ui_posix.h"
#include "runtime/sfx_config.h"

namespace {

// A failure outside a run reaches EndProcess; in a test that is a fault of the test itself.
void EndProcessInTest() {
  // Aborting, rather than returning, stops the whole test program, because EndProcess is not
  // expected to return to its caller.
  fprintf(stderr, "EndProcess reached outside a run; last message: %s\n", runUiRecorder.LastText());
  abort();
}

// What set-up does before a run can start, once per test program.
void PrepareEngineOnce() {
  // The buffers allocated below are kept for the program's lifetime; later SetUp calls return here
  // at once.
  static bool prepared = false;
  if (prepared)
    return;
  prepared = true;
  // Archives store local times; a zone without daylight saving and away from UTC shows any
  // confusion between the two.
  setenv("TZ", "EST5", 1);
  tzset();
  Crc32::BuildTable();
  RecordSignatures::Complete();
  inflater.Window = static_cast<uint8_t*>(Host::Allocate(WindowBlockSize));
  archiveInput.Buffer = static_cast<uint8_t*>(Host::Allocate(InputBufferSize));
  outputBuffer.Buffer = static_cast<uint8_t*>(Host::Allocate(OutputBufferSize));
  process.MessageScratch = static_cast<char*>(Host::Allocate(MessageScratchSize));
  ExtractionRun::AllocateNameBlocks();
  MessageCatalog::Load();
}

// Little-endian reads; d.at throws std::out_of_range past the end, so a malformed offset ends the
// test instead of reading beyond the bytes. Bytes 50 4B give 0x4B50.
uint16_t U16(const std::vector<uint8_t>& d, size_t at) { return uint16_t(d.at(at) | d.at(at + 1) << 8); }
uint32_t U32(const std::vector<uint8_t>& d, size_t at) { return U16(d, at) | uint32_t(U16(d, at + 2)) << 16; }
// Little-endian write: 0x12345678 becomes 78 56 34 12 at at..at+3.
void Put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    d.at(at + i) = uint8_t(v >> (8 * i));
}

}  // namespace

// A missing or unreadable file gives an empty vector.
std::vector<uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream o(file, std::ios::binary);
  o.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<ZipEntryInfo> ListZip(const fs::path& zip) {
  std::vector<uint8_t> d = ReadBytes(zip);
  std::vector<ZipEntryInfo> entries;
  // The end record is at least 22 bytes, so the scan starts at the last place one fits and moves
  // back one byte at a time; a 100-byte file is tested from offset 78 down to 0.
  size_t end = d.size() < 22 ? std::string::npos : d.size() - 22;
  while (end != std::string::npos && U32(d, end) != 0x06054B50)
    end = end == 0 ? std::string::npos : end - 1;
  if (end == std::string::npos) {
    ADD_FAILURE() << "no end record in " << zip;
    return entries;
  }
  // Only the 16-bit entry count and the 32-bit central directory offset are read.
  uint16_t count = U16(d, end + 10);
  size_t at = U32(d, end + 16);
  for (uint16_t i = 0; i < count; ++i) {
    EXPECT_EQ(U32(d, at), 0x02014B50u) << "central header " << i << " of " << zip;
    ZipEntryInfo e;
    e.flags = U16(d, at + 8);
    e.method = U16(d, at + 10);
    e.crc = U32(d, at + 16);
    e.compressedSize = U32(d, at + 20);
    e.uncompressedSize = U32(d, at + 24);
    uint16_t nameLength = U16(d, at + 28), extra = U16(d, at + 30), comment = U16(d, at + 32);
    e.localOffset = U32(d, at + 42);
    e.name.assign(reinterpret_cast<const char*>(&d[at + 46]), nameLength);
    // Time, date and data offset come from the local header, whose name and extra lengths can
    // differ from the central ones: a local header at 0 with a 9-byte name and no extra gives
    // dataOffset 39.
    e.localTime = U16(d, e.localOffset + 10);
    e.localDate = U16(d, e.localOffset + 12);
    e.dataOffset = e.localOffset + 30 + U16(d, e.localOffset + 26) + U16(d, e.localOffset + 28);
    entries.push_back(e);
    // Each central header is 46 fixed bytes followed by its name, extra field and comment.
    at += 46 + nameLength + extra + comment;
  }
  return entries;
}

// Copies each entry's CRC and sizes from the central directory into its local header, at offsets
// 14, 18 and 22.
void FillLocalSizes(const fs::path& zip) {
  std::vector<uint8_t> d = ReadBytes(zip);
  for (const ZipEntryInfo& e : ListZip(zip)) {
    Put32(d, e.localOffset + 14, e.crc);
    Put32(d, e.localOffset + 18, e.compressedSize);
    Put32(d, e.localOffset + 22, e.uncompressedSize);
  }
  WriteBytes(zip, d);
}

// The date holds years since 1980 in bits 9-15, the month in 5-8 and the day in 0-4; the time
// holds the hour in 11-15, the minute in 5-10 and seconds halved in 0-4. Time 0x6A3C gives
// 13:17:56. mktime reads the fields as local time in the TZ set above.
time_t DosToTime(uint16_t dosDate, uint16_t dosTime) {
  struct tm t = {};
  t.tm_year = 80 + (dosDate >> 9);
  t.tm_mon = ((dosDate >> 5) & 0x0F) - 1;
  t.tm_mday = dosDate & 0x1F;
  t.tm_hour = dosTime >> 11;
  t.tm_min = (dosTime >> 5) & 0x3F;
  t.tm_sec = (dosTime & 0x1F) * 2;
  t.tm_isdst = -1;
  return mktime(&t);
}

// A xorshift32 sequence; the same size and seed always give the same bytes, and each byte is bits
// 7-14 of the state.
std::vector<uint8_t> NoiseBytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = uint8_t(x >> 7);
  }
  return bytes;
}

// Bits 16-18 of a linear congruential state pick one of the eight words; the last word is cut so
// the result is exactly size bytes.
std::vector<uint8_t> TextBytes(size_t size, uint32_t seed) {
  static const char* const words[] = {"unzip ", "folder ", "archive ", "window ", "the ", "of ", "meter\n", "disk "};
  std::vector<uint8_t> bytes;
  uint32_t x = seed + 7;
  while (bytes.size() < size) {
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % 8];
    bytes.insert(bytes.end(), w, w + strlen(w));
  }
  bytes.resize(size);
  return bytes;
}

namespace {
// A second passes at every reading: the run takes every chance to poll and to repaint, so that
// a test can count its polls by its writes. The tests of the pace itself set their own clock.
uint32_t RacingClock() {
  // Starts at 0, so the first reading is 1000 and each further one is 1000 later.
  static uint32_t now;
  return now += 1000;
}
}  // namespace

// Both hooks stay installed for as long as the fixture object lives.
EngineTest::EngineTest()
    : endProcessHook(HostPosix::EndProcessHook, EndProcessInTest), clock(HostPosix::TickCountHook, RacingClock) {}

// The process, run and configuration globals outlive each test, so every field a test may change
// is reset here; the zeroed block makes the archive start and total read 0 until a test writes
// them.
void EngineTest::SetUp() {
  PrepareEngineOnce();
  runUiRecorder.Reset();
  process.SpannedFlag = false;
  process.ExeSegmentsFlag = false;
  process.OverwriteWithoutPrompt = false;
  process.SkipExisting = false;
  process.Silent = false;
  Failure::ExitCode = Win32Error::Cancelled;
  process.MeterShown = false;
  process.HeldPassword = nullptr;
  process.TargetFolder[0] = 0;
  extractionRun.EncryptedFlag = false;
  extractionRun.CurrentDisk = 1;
  extractionRun.OutputFile = 0;
  memset(config, 0, sizeof config);
  SfxConfig::Block = config;

  // mkdtemp fills in the Xs in place; if it fails, the assertion returns and work stays empty,
  // which TearDown checks.
  std::string pattern = (fs::temp_directory_path() / "tvx-arc-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  work = pattern;
  source = work / "src";
  out = work / "out";
  fs::create_directories(source);
  fs::create_directories(out);
}

void EngineTest::TearDown() {
  // A failed test's folder is kept, so its archives and output can be inspected.
  if (HasFailure())
    fprintf(stderr, "work folder kept: %s\n", work.c_str());
  else if (!work.empty())
    fs::remove_all(work);
}

void EngineTest::Shell(const std::string& command) {
  // The braces run the whole command from the work folder as one shell list, so it may chain steps
  // with && and cd.
  std::string line = "cd '" + work.string() + "' && {\n" + command + "\n}";
  int status = std::system(line.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "command failed (status " << status << "): " << command;
}

void EngineTest::SetTotal(uint32_t total) {
  for (int i = 0; i < 4; ++i)
    config[SfxLayout::TotalUncompressed + i] = uint8_t(total >> (8 * i));
}

int EngineTest::Extract(const fs::path& zip, const char* held, uint32_t archiveStart) {
  return ExtractTo(zip, out.string(), held, archiveStart);
}

// The archive start goes into the configuration block little-endian, and the held password is
// copied into the fixture's own buffer; a null held leaves the run with no password.
int EngineTest::ExtractTo(const fs::path& zip, const std::string& target, const char* held,
                          uint32_t archiveStart) {
  for (int i = 0; i < 4; ++i)
    config[SfxLayout::ArchiveStart + i] = uint8_t(archiveStart >> (8 * i));
  snprintf(process.ProgramPath, PathBufferSize, "%s", zip.c_str());
  snprintf(process.TargetFolder, TargetFolderSize, "%s", target.c_str());
  process.HeldPassword = nullptr;
  if (held) {
    snprintf(password, sizeof password, "%s", held);
    process.HeldPassword = password;
  }
  process.ArchiveFile = Host::Open(zip.c_str(), Host::OpenReadDenyWrite);
  EXPECT_GT(process.ArchiveFile, 0) << zip;
  int code = RecordWalker::Run();
  EXPECT_FALSE(extractionRun.RunInProgress);
  EXPECT_EQ(extractionRun.OutputFile, 0) << "the run left an output file open";
  // The archive handle is closed here only when the run left one set.
  if (process.ArchiveFile != 0)  // a spanned run may end with no segment open
    Host::Close(process.ArchiveFile);
  process.ArchiveFile = 0;
  return code;
}

std::string EngineTest::RefusedPassword(const fs::path& zip, bool every, const std::string& stem) {
  std::vector<uint8_t> d = ReadBytes(zip);
  std::vector<ZipEntryInfo> entries = ListZip(zip);
  // Sorted by local offset, so the first entry found is the first the walk reaches.
  std::sort(entries.begin(), entries.end(),
            [](const ZipEntryInfo& a, const ZipEntryInfo& b) { return a.localOffset < b.localOffset; });
  // (check byte, encryption header) of the entries the run tests the password against; folders
  // are passed over without it. The check comes from the local header, as the walk reads it.
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> checked;
  for (const ZipEntryInfo& e : entries) {
    const uint16_t flags = U16(d, e.localOffset + 6);
    if (!(flags & ZipFlagEncrypted) || e.name.empty() || e.name.back() == '/' || e.name.back() == '\\')
      continue;
    // With the descriptor flag set, the check byte is the high byte of the local time; otherwise
    // it is the high byte of the local CRC.
    const uint8_t check = (flags & ZipFlagDescriptor) ? uint8_t(U16(d, e.localOffset + 10) >> 8)
                                                      : uint8_t(U32(d, e.localOffset + 14) >> 24);
    checked.emplace_back(check, std::vector<uint8_t>(d.begin() + e.dataOffset,
                                                     d.begin() + e.dataOffset + EncryptionHeaderSize));
    if (!every)
      break;
  }
  if (checked.empty()) {
    ADD_FAILURE() << "no encrypted file entry in " << zip;
    return stem;
  }
  // Candidates are stem, stem1, stem2 and so on up to stem999; the first whose decrypted twelfth
  // header byte matches no collected check byte is returned. In the colliding-header test "wrong"
  // matches, so "wrong1" comes back.
  for (int n = 0; n < 1000; ++n) {
    const std::string candidate = n == 0 ? stem : stem + std::to_string(n);
    bool passes = false;
    for (const auto& [check, header] : checked) {
      std::vector<uint8_t> plain = header;
      TraditionalDecryptor::InitKeys(candidate.c_str());
      TraditionalDecryptor::DecryptChunk(plain.data(), EncryptionHeaderSize);
      passes = passes || plain.back() == check;
    }
    if (!passes)
      return candidate;
  }
  ADD_FAILURE() << "every candidate passes a check byte of " << zip;
  return stem;
}

// The catalog text is used as the format; output longer than 1023 characters is cut.
std::string EngineTest::Message(unsigned n, ...) {
  char text[1024];
  va_list values;
  va_start(values, n);
  vsnprintf(text, sizeof text, MessageCatalog::Text(n), values);
  va_end(values);
  return text;
}

int EngineTest::Shown() const { return runUiRecorder.shownCount; }
std::string EngineTest::ShownText(int i) const { return runUiRecorder.shown[i].text; }
unsigned EngineTest::ShownStyle(int i) const { return runUiRecorder.shown[i].style; }

// Paths are relative with forward slashes, folders end in "/", and the list is sorted so it does
// not depend on the order of iteration.
std::vector<std::string> EngineTest::ListTree(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(e.path(), root).generic_string();
    names.push_back(e.is_directory() ? name + "/" : name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void EngineTest::ExpectSameTree(const fs::path& expected, const fs::path& actual) {
  std::vector<std::string> want = ListTree(expected), got = ListTree(actual);
  EXPECT_EQ(want, got);
  // Folders and files missing from actual are passed over, since the list comparison above already
  // reports them.
  for (const std::string& name : want) {
    if (name.back() == '/' || !fs::exists(actual / name))
      continue;
    EXPECT_TRUE(ReadBytes(expected / name) == ReadBytes(actual / name)) << "contents differ: " << name;
  }
}

void EngineTest::ExpectLocalTimes(const fs::path& zip, const fs::path& root) {
  for (const ZipEntryInfo& e : ListZip(zip)) {
    // Folder entries end in "/" and have no file time to compare.
    if (e.name.empty() || e.name.back() == '/')
      continue;
    struct stat st;
    ASSERT_EQ(stat((root / e.name).c_str(), &st), 0) << e.name;
    EXPECT_EQ(st.st_mtime, DosToTime(e.localDate, e.localTime)) << e.name;
  }
}

// Holds one more unit than the UTF-8 has bytes, then is cut to the length ToWide returns.
std::u16string Wide(const std::string& utf8) {
  std::u16string wide(utf8.size() + 1, u'\0');
  wide.resize(Host::ToWide(Host::CodePageUtf8, utf8.c_str(), wide.data(), uint32_t(wide.size()), true));
  return wide;
}

std::string Utf8(const char16_t* wide) {
  // Three bytes for each of up to 65536 units; the string is cut to the length ToUtf8 returns.
  std::string text(65536 * 3, '\0');
  text.resize(Host::ToUtf8(wide, text.data(), uint32_t(text.size())));
  return text;
}

// Two lowercase digits per byte, high nibble first: "A" (0x41) gives "41".
std::string Hex(const std::string& bytes) {
  std::string hex;
  for (unsigned char c : bytes) {
    static const char digits[] = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}
