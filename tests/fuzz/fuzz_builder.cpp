// The builder's readers over hostile input, with the builder's own code: the ZIP reader and
// normaliser with the name notes, the stub reader and the section it appends, and `info` and
// `verify` over an image. Checked: no crash or sanitizer report, no allocation past libFuzzer's
// limit (every size the input claims is bounded by the input), and every refusal a BuildError
// or UsageError, as the program reports it.
//
// The first byte chooses what the rest is:
//   0  a ZIP archive taken into a self-extractor (NormaliseArchive, EntryNameNotes)
//   1  a stub: a self-extractor of one small entry is built on it (BuildImage), then verified
//   2  a built image: `info`, then `verify` (with the password "pw" when bit 2 of the byte is set)
// Other values fold onto these.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "inflate/crc32.h"
#include "tools/sfxbuild/base/build_error.h"
#include "tools/sfxbuild/base/byte_io.h"
#include "tools/sfxbuild/base/output_file.h"
#include "tools/sfxbuild/commands/arguments.h"
#include "tools/sfxbuild/commands/commands.h"
#include "tools/sfxbuild/image/image_builder.h"
#include "tools/sfxbuild/zip/entry_names.h"
#include "tools/sfxbuild/zip/normalise.h"

namespace {

// The builder writes its image to a file as it goes; here into a folder of this process's own.
std::string folder;

void RemoveFolder() { rmdir(folder.c_str()); }

void Prepare() {
  static bool prepared = false;
  if (prepared)
    return;
  prepared = true;
  char pattern[] = "/tmp/tvx-fuzz-builder-XXXXXX";
  if (!mkdtemp(pattern))
    std::abort();
  folder = pattern;
  std::atexit(RemoveFolder);
  Crc32::BuildTable();
  // info and verify print what they find; the fuzzer's own output stays readable.
  if (!std::freopen("/dev/null", "w", stdout))
    std::abort();
}

void TakeArchive(const Bytes& input) {
  OutputFile out(folder + "/archive.zip", false);  // removed again, never committed
  ZipRecordWriter writer(4096, out);
  NormaliseArchive(input, writer);
  EntryNameNotes(writer.EntryNames(), writer.EntryUtf8Flags());
}

void ReadImage(Bytes image, bool withPassword) {
  try {
    ShowInfo("image", image);
  } catch (const BuildError&) {
  }
  VerifyImage(image, withPassword ? std::optional<std::string>("pw") : std::nullopt);
}

void BuildOnStub(const Bytes& stub) {
  ImageSettings settings;
  settings.header[0] = "out";
  ImageSummary summary;
  std::string path = folder + "/image.exe";
  OutputFile out(path, false);
  BuildImage(stub, settings,
           [](ZipRecordWriter& writer) {
             LocalRecord local{};
             local.name = "a.txt";
             local.header.nameLength = 5;
             local.header.crc = 0x3610A686;  // CRC-32 of "hello"
             local.header.compressedSize = local.header.uncompressedSize = 5;
             CentralRecord central{};
             central.header.crc = local.header.crc;
             central.header.compressedSize = central.header.uncompressedSize = 5;
             central.header.nameLength = 5;
             central.name = local.name;
             writer.AddEntry(local, reinterpret_cast<const uint8_t*>("hello"), 5, central);
             writer.Finish({});
           },
           out, summary);
  out.Commit();
  Bytes image = ReadWholeFile(path);
  unlink(path.c_str());
  ReadImage(std::move(image), false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Prepare();
  if (size == 0)
    return 0;
  const uint8_t mode = data[0];
  Bytes rest(data + 1, data + size);
  try {
    switch (mode % 3) {
      case 0:
        TakeArchive(rest);
        break;
      case 1:
        BuildOnStub(rest);
        break;
      default:
        ReadImage(rest, (mode & 4) != 0);
        break;
    }
  } catch (const BuildError&) {
  } catch (const UsageError&) {
  }
  return 0;
}
