// The decoder in memory mode, as the catalogue and the password dialog template use it: the
// stream is a memory block, the output lands in the caller's block. The first two bytes give
// the block's size; the block is allocated to exactly that size, so a write past its end is a
// sanitizer report. Checked as well: a known result, output full exactly when the block is full,
// no table left behind, and agreement with zlib on every stream zlib decodes without error.
#include "inflate_fuzz_support.h"

using namespace inflate_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUpProcess();
  if (size < 2)
    return 0;
  const size_t blockSize = size_t(data[0]) | size_t(data[1]) << 8;
  const uint8_t* stream = data + 2;
  const size_t streamSize = size - 2;

  uint8_t* block = static_cast<uint8_t*>(malloc(blockSize ? blockSize : 1));
  entryInput.Start(777);  // memory mode ends at the block's end anyway
  archiveInput.StartMemory(stream, uint32_t(streamSize));
  outputBuffer.StartMemory(block, uint32_t(blockSize));
  const int result = inflater.Run(archiveInput, outputBuffer);
  const size_t written = size_t(outputBuffer.WritePos - block);
  const bool overflowed = outputBuffer.Overflowed;
  outputBuffer.EndMemory();
  archiveInput.EndMemory();
  CheckRun(result);
  if (written > blockSize)
    Fail("written past the block");
  if ((result == InflateOutputFull) != overflowed)
    Fail("output full without a full block, or the other way round");

  std::vector<uint8_t> reference;
  if (ZlibInflate(stream, streamSize, OutputBound(streamSize), reference)) {
    if (reference.size() <= blockSize) {
      if (result != InflateOk || written != reference.size() || memcmp(block, reference.data(), written) != 0)
        Fail("differs from zlib on a stream that fits the block");
    } else {
      if (result != InflateOutputFull || written != blockSize || memcmp(block, reference.data(), written) != 0)
        Fail("differs from zlib on a stream larger than the block");
    }
  }
  free(block);
  return 0;
}
