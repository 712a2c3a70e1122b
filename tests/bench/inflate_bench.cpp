// Decoder throughput against zlib and libdeflate on the same raw streams.
//
// Three corpora of 64 MB each (text-like, binary records, random bytes) are made in memory and
// compressed once with zlib at its default level. Each decoder then decodes every stream into a
// buffer of the output's size, a few times; the best time counts. Our decoder reads the stream
// as a memory block through the archive input, fills its window and hands 2048-byte pieces to a
// sink that copies them to the destination, which is what the entry output does before its CRC
// and write. MB/s are of output, 1 MB = 1,000,000 bytes. The last lines have the form
//   CORPUS: inflate X MB/s, zlib Y MB/s, libdeflate Z MB/s, ratio to zlib R
//
// Built with TVX_BENCH_FORM (a name), the program times the decoder in a form it is built in
// besides the native one (the stubs' form: built for size, with the bit buffer of the 32-bit
// or of the 64-bit stub) against zlib alone, on the text and binary corpora, and its last lines
// read
//   FORM: CORPUS: inflate X MB/s, zlib Y MB/s, ratio to zlib R
//
// `inflate_bench --count DECODER FILE` compresses FILE with zlib at its default level and
// decodes it once with DECODER (ours, ours-memory, zlib or libdeflate) inside DecodeForCount,
// for an instruction counter to measure that function alone (tests/bench/instructions.py);
// `inflate_bench --write-corpus text|binary FILE` writes 8 MiB of the bench's own corpus.
#include <libdeflate.h>
#include <zlib.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "inflate/archive_input.h"
#include "inflate/crc32.h"
#include "inflate/inflater.h"
#include "inflate/output_buffer.h"
#include "runtime/host_posix.h"
#include "runtime/scoped_hook.h"
#include "unit/inflate/deflate_test_support.h"

using deflate_test::Bytes;
using deflate_test::DataKind;

namespace {

#ifdef TVX_BENCH_FORM
constexpr const char* Form = TVX_BENCH_FORM;
#else
constexpr const char* Form = nullptr;
#endif

constexpr size_t CorpusSize = 64u << 20;
constexpr int Rounds = 11;

// Table memory of the decoder: what is live now, the most that was live at once (tables live
// for one block, so this is the peak per block), and the blocks allocated.
struct TableHeap {
  size_t live = 0, peak = 0, blocks = 0;
} tableHeap;

void* CountingAllocate(uint32_t size) {
  auto* block = static_cast<size_t*>(calloc(1, size + sizeof(size_t)));
  if (!block)
    return nullptr;
  *block = size;
  tableHeap.live += size;
  tableHeap.blocks += 1;
  if (tableHeap.live > tableHeap.peak)
    tableHeap.peak = tableHeap.live;
  return block + 1;
}

void CountingRelease(void* block) {
  if (!block)
    return;
  size_t* start = static_cast<size_t*>(block) - 1;
  tableHeap.live -= *start;
  free(start);
}

uint8_t* destination;

void CopyToDestination(void*, const uint8_t* piece, uint32_t count) {
  memcpy(destination, piece, count);
  destination += count;
}

size_t InflateOurs(const Bytes& stream, Bytes& out) {
  destination = out.data();
  outputBuffer.StartFile(CopyToDestination, nullptr);
  archiveInput.StartMemory(stream.data(), uint32_t(stream.size()));
  const int result = inflater.Run(archiveInput, outputBuffer);
  archiveInput.EndMemory();
  memcpy(destination, outputBuffer.Buffer, outputBuffer.Fill);  // the last piece
  destination += outputBuffer.Fill;
  return result == InflateOk ? size_t(destination - out.data()) : 0;
}

// Memory mode: the window goes straight into the destination, no pieces and no sink.
size_t InflateOursInMemory(const Bytes& stream, Bytes& out) {
  archiveInput.StartMemory(stream.data(), uint32_t(stream.size()));
  outputBuffer.StartMemory(out.data(), uint32_t(out.size()));
  const int result = inflater.Run(archiveInput, outputBuffer);
  const size_t size = size_t(outputBuffer.WritePos - out.data());
  outputBuffer.EndMemory();
  archiveInput.EndMemory();
  return result == InflateOk ? size : 0;
}

size_t InflateZlib(const Bytes& stream, Bytes& out) {
  z_stream z = {};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = uInt(stream.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int result = inflate(&z, Z_FINISH);
  const size_t size = z.total_out;
  inflateEnd(&z);
  return result == Z_STREAM_END ? size : 0;
}

libdeflate_decompressor* libdeflateDecompressor;

size_t InflateLibdeflate(const Bytes& stream, Bytes& out) {
  size_t size = 0;
  const libdeflate_result result = libdeflate_deflate_decompress(libdeflateDecompressor, stream.data(),
                                                                 stream.size(), out.data(), out.size(), &size);
  return result == LIBDEFLATE_SUCCESS ? size : 0;
}

using Decoder = size_t (*)(const Bytes&, Bytes&);

// The CPU time of this thread: other work on a shared machine does not count against a decoder.
double ThreadSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Throughput of one decode in MB/s; checks the output.
double TimeOnce(const char* name, Decoder decode, const Bytes& stream, const Bytes& data, Bytes& out) {
  const double start = ThreadSeconds();
  const size_t size = decode(stream, out);
  const double seconds = ThreadSeconds() - start;
  if (size != data.size() || out != data) {
    printf("%s: wrong output (%zu bytes of %zu)\n", name, size, data.size());
    exit(1);
  }
  return double(data.size()) / 1e6 / seconds;
}

// The decoders take turns within each round, so that a busy machine slows them alike; the best
// round of each counts. Times are the thread's CPU time.
constexpr int DecoderCount = 4;

// The first `decoders` of them (a form of our decoder is held against zlib alone).
void Measure(const Bytes& stream, const Bytes& data, double best[DecoderCount], int decoders = DecoderCount) {
  static const char* const names[DecoderCount] = {"inflate", "zlib", "libdeflate", "inflate in memory mode"};
  static const Decoder decoderCalls[DecoderCount] = {InflateOurs, InflateZlib, InflateLibdeflate,
                                                     InflateOursInMemory};
  Bytes out(data.size());
  for (int d = 0; d < DecoderCount; ++d)
    best[d] = 0;
  for (int round = 0; round < Rounds; ++round)
    for (int d = 0; d < decoders; ++d) {
      const double rate = TimeOnce(names[d], decoderCalls[d], stream, data, out);
      if (rate > best[d])
        best[d] = rate;
    }
}

// CRC-32 of the data in the pieces the entry output checksums (2048 bytes), ours and zlib's
// crc32 taking turns; the best round of each, in MB/s. Both must give the same value.
void MeasureCrc(const Bytes& data, double& ours, double& zlib) {
  ours = zlib = 0;
  for (int round = 0; round < Rounds; ++round) {
    double start = ThreadSeconds();
    Crc32::Running = 0xFFFFFFFF;
    for (size_t at = 0; at < data.size(); at += OutputPieceSize)
      Crc32::Update(data.data() + at, int32_t(std::min<size_t>(OutputPieceSize, data.size() - at)));
    const double oursSeconds = ThreadSeconds() - start;
    start = ThreadSeconds();
    uLong control = crc32(0, nullptr, 0);
    for (size_t at = 0; at < data.size(); at += OutputPieceSize)
      control = crc32(control, data.data() + at, uInt(std::min<size_t>(OutputPieceSize, data.size() - at)));
    const double zlibSeconds = ThreadSeconds() - start;
    if (~Crc32::Running != uint32_t(control)) {
      printf("crc32: wrong value %08x, zlib %08lx\n", ~Crc32::Running, control);
      exit(1);
    }
    ours = std::max(ours, double(data.size()) / 1e6 / oursSeconds);
    zlib = std::max(zlib, double(data.size()) / 1e6 / zlibSeconds);
  }
}

// What file mode's sink costs by itself: the output copied to the destination in 2048-byte
// pieces, straight from the data; the best of the rounds, in MB/s.
double SinkAlone(const Bytes& data) {
  Bytes out(data.size());
  double best = 0;
  for (int round = 0; round < Rounds; ++round) {
    destination = out.data();
    const double start = ThreadSeconds();
    for (size_t at = 0; at < data.size(); at += OutputPieceSize)
      CopyToDestination(nullptr, data.data() + at, uint32_t(std::min<size_t>(OutputPieceSize, data.size() - at)));
    best = std::max(best, double(data.size()) / 1e6 / (ThreadSeconds() - start));
  }
  return best;
}

struct Corpus {
  const char* name;
  DataKind kind;
};

// The one decode that --count measures.
__attribute__((noinline)) size_t DecodeForCount(Decoder decode, const Bytes& stream, Bytes& out) {
  return decode(stream, out);
}

int Count(const char* decoderName, const char* path) {
  static const char* const names[] = {"ours", "zlib", "libdeflate", "ours-memory"};
  static const Decoder decoders[] = {InflateOurs, InflateZlib, InflateLibdeflate, InflateOursInMemory};
  Decoder decode = nullptr;
  for (size_t d = 0; d < sizeof names / sizeof names[0]; ++d)
    if (strcmp(decoderName, names[d]) == 0)
      decode = decoders[d];
  FILE* file = fopen(path, "rb");
  if (!decode || !file) {
    fprintf(stderr, "usage: inflate_bench --count ours|ours-memory|zlib|libdeflate FILE\n");
    return 2;
  }
  Bytes data;
  uint8_t chunk[65536];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, file)) > 0;)
    data.insert(data.end(), chunk, chunk + n);
  fclose(file);
  const Bytes stream = deflate_test::ZlibRaw(data, Z_DEFAULT_COMPRESSION);
  Bytes out(data.size());
  const size_t size = DecodeForCount(decode, stream, out);
  if (size != data.size() || out != data) {
    fprintf(stderr, "%s: wrong output\n", decoderName);
    return 1;
  }
  printf("%s: %zu bytes from a stream of %zu\n", decoderName, data.size(), stream.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Bytes window(WindowBlockSize), inputBuffer(InputBufferSize), outputPieces(OutputBufferSize);
  inflater.Window = window.data();
  archiveInput.Buffer = inputBuffer.data();
  outputBuffer.Buffer = outputPieces.data();
  libdeflateDecompressor = libdeflate_alloc_decompressor();
  if (argc == 4 && strcmp(argv[1], "--count") == 0)
    return Count(argv[2], argv[3]);  // with the program's own table blocks, not the counting ones
  if (argc == 4 && strcmp(argv[1], "--write-corpus") == 0) {  // the bench's text or binary, 8 MiB
    const Bytes data = deflate_test::SampleData(strcmp(argv[2], "text") == 0 ? DataKind::Text : DataKind::Binary,
                                                8u << 20, 2024);
    FILE* file = fopen(argv[3], "wb");
    return file && fwrite(data.data(), 1, data.size(), file) == data.size() && fclose(file) == 0 ? 0 : 1;
  }
  ScopedHook allocate(HostPosix::AllocateHook, CountingAllocate);
  ScopedHook release(HostPosix::ReleaseHook, CountingRelease);

  const Corpus corpora[] = {{"text", DataKind::Text}, {"binary", DataKind::Binary}, {"random", DataKind::Random}};
  std::vector<std::string> summary;
  for (const Corpus& corpus : corpora) {
    if (argc == 2 && strcmp(argv[1], corpus.name) != 0)  // `inflate_bench CORPUS`: that one only
      continue;
    const Bytes data = deflate_test::SampleData(corpus.kind, CorpusSize, 2024);
    const Bytes stream = deflate_test::ZlibRaw(data, Z_DEFAULT_COMPRESSION);
    tableHeap = TableHeap{};
    double best[DecoderCount];
    if (Form != nullptr) {
      if (corpus.kind == DataKind::Random)
        continue;
      Measure(stream, data, best, 2);
      char line[200];
      snprintf(line, sizeof line, "%s: %s: inflate %.0f MB/s, zlib %.0f MB/s, ratio to zlib %.2f", Form, corpus.name,
               best[0], best[1], best[0] / best[1]);
      summary.push_back(line);
      continue;
    }
    Measure(stream, data, best);
    const double ours = best[0], zlib = best[1], libdeflate = best[2], oursInMemory = best[3];
    const size_t blocksPerRun = tableHeap.blocks / (2 * Rounds);
    printf("%s: %zu bytes, zlib level 6 stream of %zu bytes (%.1f%%)\n", corpus.name, data.size(), stream.size(),
           100.0 * double(stream.size()) / double(data.size()));
    printf("%s: inflate %.0f MB/s, zlib %.0f MB/s, libdeflate %.0f MB/s; peak table heap per block %zu bytes "
           "(%zu table blocks per run)\n",
           corpus.name, ours, zlib, libdeflate, tableHeap.peak, blocksPerRun);
    printf("%s: inflate in memory mode (window straight into the destination, no pieces) %.0f MB/s, "
           "ratio to zlib %.2f\n",
           corpus.name, oursInMemory, oursInMemory / zlib);
    if (corpus.kind == DataKind::Random) {
      const double sink = SinkAlone(data);
      printf("%s: the sink alone, copying the output in 2048-byte pieces, %.0f MB/s, ratio to zlib %.2f "
             "(the most file mode can reach here)\n",
             corpus.name, sink, sink / zlib);
    }
    char line[200];
    snprintf(line, sizeof line, "%s: inflate %.0f MB/s, zlib %.0f MB/s, libdeflate %.0f MB/s, ratio to zlib %.2f",
             corpus.name, ours, zlib, libdeflate, ours / zlib);
    summary.push_back(line);
  }
  libdeflate_free_decompressor(libdeflateDecompressor);

  if (Form != nullptr) {
    for (const std::string& line : summary)
      printf("%s\n", line.c_str());
    return 0;
  }
  Crc32::BuildTable();
  double crcOurs, crcZlib;
  MeasureCrc(deflate_test::SampleData(DataKind::Binary, CorpusSize, 2024), crcOurs, crcZlib);
  char crcLine[200];
  snprintf(crcLine, sizeof crcLine, "crc32: ours %.0f MB/s, zlib %.0f MB/s, ratio to zlib %.2f", crcOurs, crcZlib,
           crcOurs / crcZlib);
  summary.push_back(crcLine);
  for (const std::string& line : summary)
    printf("%s\n", line.c_str());
  return 0;
}
