#pragma once
// What the decoder's fuzz targets share: the process-wide buffers, zlib as the reference, table
// accounting, and the checks every run must pass.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/entry_input.h"
#include "archive/extraction_run.h"
#include "inflate/archive_input.h"
#include "inflate/inflater.h"
#include "inflate/output_buffer.h"
#include "runtime/host.h"
#include "runtime/host_posix.h"
#include "runtime/scoped_hook.h"
#include "runtime/process_state.h"

namespace inflate_fuzz {

// A stream of n bytes cannot decode to more than this: the densest code is a one-bit length 258
// with a one-bit distance, 129 bytes a bit, plus what the window already holds.
inline size_t OutputBound(size_t n) { return 1032 * n + 65536; }

inline void Fail(const char* what) {
  fprintf(stderr, "inflate fuzz: %s\n", what);
  abort();
}

// Table blocks are counted, so that every run can check that it released all of them.
inline long liveTableBlocks = 0;
inline void* CountedAllocate(uint32_t size) {
  ++liveTableBlocks;
  return calloc(1, size);
}
inline void CountedRelease(void* block) {
  --liveTableBlocks;
  free(block);
}

// The blocks set-up would allocate, once per process; table blocks are counted from then on.
inline void SetUpProcess() {
  static bool done = false;
  if (done)
    return;
  done = true;
  inflater.Window = static_cast<uint8_t*>(calloc(1, WindowBlockSize));
  archiveInput.Buffer = static_cast<uint8_t*>(calloc(1, InputBufferSize));
  outputBuffer.Buffer = static_cast<uint8_t*>(calloc(1, OutputBufferSize));
  static ScopedHook allocate(HostPosix::AllocateHook, CountedAllocate);
  static ScopedHook release(HostPosix::ReleaseHook, CountedRelease);
}

// zlib's reading of the same raw stream, up to limit bytes of output; true when it reached the
// end of the stream without an error.
inline bool ZlibInflate(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out) {
  z_stream z = {};
  if (inflateInit2(&z, -15) != Z_OK)
    Fail("inflateInit2");
  out.clear();
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(size);
  int result = Z_OK;
  while (result == Z_OK && out.size() < limit) {
    const size_t before = out.size();
    const size_t room = limit - before < 65536 ? limit - before : 65536;
    out.resize(before + room);
    z.next_out = out.data() + before;
    z.avail_out = uInt(room);
    result = inflate(&z, Z_NO_FLUSH);
    out.resize(before + room - z.avail_out);
    if (result == Z_BUF_ERROR && z.avail_in == 0)
      break;  // the input ended inside the stream
  }
  inflateEnd(&z);
  return result == Z_STREAM_END;
}

// After every run: a known result, no table left behind.
inline void CheckRun(int result) {
  if (result < InflateOk || result > InflateOutputFull)
    Fail("unknown result");
  if (inflater.Tables || liveTableBlocks != 0)
    Fail("tables left behind");
}

}  // namespace inflate_fuzz
