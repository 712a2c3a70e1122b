// Whole runs over archives that other tools made at test time: every file comes out identical,
// with its local header's modification time; folders (also empty ones) and empty files exist.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "archive/extraction_run.h"
#include "engine_fixture.h"
#include "runtime/run_ui_posix.h"

namespace {

struct SourceFile {
  const char* name;
  size_t size;
  bool text;  // compressible text, or noise that deflate cannot shrink
};

// Sizes around the 2048-byte pieces and the 64 KiB meter steps, empty files, nested folders.
const SourceFile sourceFiles[] = {
    {"empty.txt", 0, true},
    {"small.txt", 100, true},
    {"exact2048.bin", 2048, false},
    {"over2049.bin", 2049, false},
    {"with space.txt", 5000, true},
    {"text/big.txt", 300000, true},
    {"text/deep/er/leaf.txt", 33, true},
    {"noise/random.bin", 150000, false},
    {"noise/empty.bin", 0, false},
};

void MakeSourceTree(const fs::path& root) {
  fs::create_directories(root / "empty_folder");
  // Even seconds: a DOS time holds seconds / 2.
  time_t when = 1049526428;  // 2003-04-05
  uint32_t seed = 1;
  for (const SourceFile& f : sourceFiles) {
    fs::path path = root / f.name;
    fs::create_directories(path.parent_path());
    WriteBytes(path, f.text ? TextBytes(f.size, seed) : NoiseBytes(f.size, seed));
    struct timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    when += 2 * 48611;
    ++seed;
  }
}

struct Maker {
  const char* name;
  const char* command;    // run in the work folder; makes a.zip from src
  const char* password;   // held for the run, or none
  bool streamed;          // local headers to be filled from the central directory first
  uint32_t prefix;        // bytes in front of the archive, as the stub's image would be
};

const char pythonMaker[] = R"(python3 - <<'EOF'
import os, zipfile
with zipfile.ZipFile('a.zip', 'w') as z:
    for root, dirs, files in os.walk('src'):
        dirs.sort()
        rel = os.path.relpath(root, 'src')
        if rel != '.':
            z.write(root, rel + '/')
        for i, f in enumerate(sorted(files)):
            method = zipfile.ZIP_STORED if i % 2 else zipfile.ZIP_DEFLATED
            z.write(os.path.join(root, f), os.path.normpath(os.path.join(rel, f)), compress_type=method)
EOF)";

const Maker makers[] = {
    {"zip_stored", "cd src && zip -q -r -0 ../a.zip .", nullptr, false, 0},
    {"zip_fast", "cd src && zip -q -r -1 ../a.zip .", nullptr, false, 0},
    {"zip_best", "cd src && zip -q -r -9 ../a.zip .", nullptr, false, 0},
    {"zip_encrypted", "cd src && zip -q -r -P secret ../a.zip .", "secret", false, 0},
    {"zip_one_letter_password", "cd src && zip -q -r -P x ../a.zip .", "x", false, 0},
    // Written to a pipe: data descriptors behind every file's data (bit 3), which the walk
    // steps over; with encryption the check byte is then the time's high byte.
    {"zip_streamed", "cd src && zip -q -r - . | cat > ../a.zip", nullptr, true, 0},
    {"zip_streamed_encrypted", "cd src && zip -q -r -P secret - . | cat > ../a.zip", "secret", true, 0},
    {"zip_behind_prefix", "cd src && zip -q -r -9 ../a.zip .", nullptr, false, 1237},
    {"7zz_deflate_fast", "cd src && 7zz a -tzip -mx=1 -bd -bso0 -bsp0 ../a.zip .", nullptr, false, 0},
    {"7zz_deflate_best", "cd src && 7zz a -tzip -mx=9 -bd -bso0 -bsp0 ../a.zip .", nullptr, false, 0},
    {"7zz_zipcrypto", "cd src && 7zz a -tzip -mem=ZipCrypto -psecret -bd -bso0 -bsp0 ../a.zip .", "secret", false, 0},
    {"python_zipfile", pythonMaker, nullptr, false, 0},
};

void PrintTo(const Maker& maker, std::ostream* os) { *os << maker.name; }

class ExtractionOracleTest : public EngineTest, public ::testing::WithParamInterface<Maker> {};

TEST_P(ExtractionOracleTest, EveryFileIdenticalWithItsTime) {
  const Maker& maker = GetParam();
  MakeSourceTree(source);
  ASSERT_NO_FATAL_FAILURE(Shell(maker.command));
  fs::path zip = work / "a.zip";
  if (maker.streamed) {
    bool descriptors = false;
    for (const ZipEntryInfo& e : ListZip(zip))
      descriptors |= (e.flags & 8) != 0;
    ASSERT_TRUE(descriptors) << "the streamed archive has no data descriptors";
    FillLocalSizes(zip);
  }
  std::vector<ZipEntryInfo> entries = ListZip(zip);
  fs::path image = zip;
  if (maker.prefix) {
    image = work / "image.bin";
    std::vector<uint8_t> bytes = NoiseBytes(maker.prefix, 99);
    std::vector<uint8_t> archive = ReadBytes(zip);
    bytes.insert(bytes.end(), archive.begin(), archive.end());
    WriteBytes(image, bytes);
  }

  uint32_t total = 0, fullPieces = 0, files = 0;
  for (const ZipEntryInfo& e : entries) {
    total += e.uncompressedSize;
    fullPieces += e.uncompressedSize / 2048;
    files += e.name.back() != '/';
  }
  SetTotal(total);

  EXPECT_EQ(Extract(image, maker.password, maker.prefix), 0) << runUiRecorder.LastText();
  EXPECT_EQ(Shown(), 0) << runUiRecorder.LastText();
  EXPECT_EQ(extractionRun.FilesUnzipped, files);
  EXPECT_EQ(extractionRun.BytesDone, fullPieces * 2048);
  ExpectSameTree(source, out);
  ExpectLocalTimes(zip, out);
  for (const SourceFile& f : sourceFiles) {
    struct stat want, got;
    ASSERT_EQ(stat((source / f.name).c_str(), &want), 0);
    ASSERT_EQ(stat((out / f.name).c_str(), &got), 0);
    EXPECT_EQ(got.st_mtime, want.st_mtime) << f.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Makers, ExtractionOracleTest, ::testing::ValuesIn(makers),
                         [](const ::testing::TestParamInfo<Maker>& info) { return std::string(info.param.name); });

}  // namespace
