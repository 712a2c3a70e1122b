// The builder's joining of archives that other tools wrote in several files, over hostile
// parts: the parts of a split archive (NAME.z01, NAME.z02, ..., NAME.zip, as "zip -s" writes
// them) and numbered pieces (NAME.001, NAME.002, ..., as "7zz a -v" writes them), then the
// joined archive taken in as create takes it. Checked: no crash or sanitizer report, no
// allocation past libFuzzer's limit, every refusal a BuildError, and a join that names exactly
// the files it was given, in order.
//
// The input:
//   byte 0   bit 0: 0 split parts, 1 numbered pieces; bits 1-3: the number of files less one
//   then     for each file but the last, its length (three bytes, little-endian)
//   the rest the files' bytes, one after the other; the last file takes what is left
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "inflate/crc32.h"
#include "tools/sfxbuild/base/build_error.h"
#include "tools/sfxbuild/base/byte_io.h"
#include "tools/sfxbuild/commands/arguments.h"
#include "tools/sfxbuild/base/output_file.h"
#include "tools/sfxbuild/zip/split_archive.h"
#include "tools/sfxbuild/zip/normalise.h"
#include "tools/sfxbuild/zip/record_writer.h"

namespace fs = std::filesystem;

namespace {

std::string folder;

void RemoveFolder() {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

void Prepare() {
  static bool prepared = false;
  if (prepared)
    return;
  prepared = true;
  char pattern[] = "/tmp/tvx-fuzz-split-XXXXXX";
  if (!mkdtemp(pattern))
    std::abort();
  folder = pattern;
  std::atexit(RemoveFolder);
  Crc32::BuildTable();
}

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_split_join: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Prepare();
  if (size == 0)
    return 0;
  const bool numbered = (data[0] & 1) != 0;
  const size_t count = ((data[0] >> 1) & 7) + 1;
  size_t at = 1;
  std::vector<Bytes> files;
  for (size_t i = 0; i + 1 < count; ++i) {
    size_t length = at + 3 <= size ? size_t(data[at] | data[at + 1] << 8 | data[at + 2] << 16) : 0;
    at = at + 3 <= size ? at + 3 : size;
    length = std::min(length, size - at);
    files.emplace_back(data + at, data + at + length);
    at += length;
  }
  files.emplace_back(data + at, data + size);

  RemoveFolder();
  fs::create_directory(folder);
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    char name[32];
    if (numbered)
      std::snprintf(name, sizeof name, "/x.zip.%03zu", i + 1);
    else if (i + 1 < count)
      std::snprintf(name, sizeof name, "/x.z%02zu", i + 1);
    else
      std::snprintf(name, sizeof name, "/x.zip");
    names.push_back(folder + name);
    FILE* f = std::fopen(names.back().c_str(), "wb");
    if (!f)
      Fail("cannot write a part");
    std::fwrite(files[i].data(), 1, files[i].size(), f);
    std::fclose(f);
  }
  // create is given the last part of a split archive, the first of numbered pieces.
  const std::string& given = numbered ? names.front() : names.back();
  const Bytes& givenBytes = numbered ? files.front() : files.back();
  try {
    std::optional<JoinedArchive> joined = JoinSplitArchive(given, givenBytes);
    if (joined) {
      if (numbered && joined->parts != names)
        Fail("the pieces joined are not the files given, in order");
      if (!numbered && (joined->parts.empty() || joined->parts.back() != given || joined->parts.size() > count))
        Fail("the parts joined are not among the files given, ending with the one given");
      OutputFile out(folder + "/taken.zip", false);  // removed again, never committed
      ZipRecordWriter writer(4096, out);
      NormaliseArchive(joined->bytes, writer);
    } else {
      OutputFile out(folder + "/taken.zip", false);
      ZipRecordWriter writer(4096, out);
      NormaliseArchive(givenBytes, writer);
    }
  } catch (const BuildError&) {
  } catch (const UsageError&) {
  }
  return 0;
}
