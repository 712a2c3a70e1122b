// The decoder as an extraction runs it: the entry's data read from the archive file through the
// archive input's refills, the output handed to the sink in 2048-byte pieces. Checked: no crash
// or sanitizer report, a known result, bounded output, no table left behind, and every stream
// that zlib decodes without error decodes to the same bytes with result 0.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "inflate_fuzz_support.h"

using namespace inflate_fuzz;

namespace {

std::vector<uint8_t> output;
size_t outputLimit;

void Collect(void*, const uint8_t* piece, uint32_t count) {
  output.insert(output.end(), piece, piece + count);
  if (output.size() > outputLimit)
    Fail("output beyond the bound");
}

// One file for the whole process: the entry stands behind a few bytes of something else.
constexpr uint32_t EntryOffset = 37;
std::string path;
int writer = -1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpProcess();
  if (writer < 0) {
    char name[] = "/tmp/tvx-fuzz-inflate-XXXXXX";
    writer = mkstemp(name);
    path = name;
    process.ArchiveFile = Host::Open(path.c_str(), Host::OpenReadDenyWrite);
    if (writer < 0 || process.ArchiveFile <= 0)
      Fail("temporary file");
    unlink(name);
  }
  std::vector<uint8_t> file(EntryOffset, 0x50);
  file.insert(file.end(), data, data + size);
  file.insert(file.end(), 64, 0x4B);  // what follows the entry: never read
  if (ftruncate(writer, 0) != 0 || pwrite(writer, file.data(), file.size(), 0) != ssize_t(file.size()))
    Fail("writing the entry");
  Host::Seek(process.ArchiveFile, EntryOffset, Host::SeekFromStart);
  entryInput.Start(uint32_t(size));
  extractionRun.EncryptedFlag = false;
  process.SpannedFlag = false;

  output.clear();
  outputLimit = OutputBound(size);
  outputBuffer.StartFile(Collect, nullptr);
  archiveInput.StartSource(EntryInput::ChunkSource, &entryInput);
  const int result = inflater.Run(archiveInput, outputBuffer);
  output.insert(output.end(), outputBuffer.Buffer, outputBuffer.Buffer + outputBuffer.Fill);
  CheckRun(result);
  if (result == InflateOutputFull)
    Fail("output full in file mode");
  if (Host::Seek(process.ArchiveFile, 0, Host::SeekFromCurrent) > int32_t(EntryOffset + size))
    Fail("read past the entry");

  std::vector<uint8_t> reference;
  if (ZlibInflate(data, size, outputLimit, reference)) {
    if (result != InflateOk)
      Fail("zlib decodes this stream, the decoder fails it");
    if (output != reference)
      Fail("output differs from zlib's");
  }
  return 0;
}
