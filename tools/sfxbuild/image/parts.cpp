/*
 * Splits a built image into numbered part files and joins them back for reading. PartPath names
 * the parts; WriteParts streams the image into them in 1 MiB pieces; JoinParts appends part files
 * to the program's bytes until a short or missing part.
 */
#include "tools/sfxbuild/image/parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "tools/sfxbuild/base/build_error.h"
#include "tools/sfxbuild/base/output_file.h"

namespace {
// Three decimal digits in the extension allow no more than 999 parts.
constexpr unsigned MostParts = 999;
constexpr size_t CopyPiece = 1 << 20;
}  // namespace

std::string PartPath(const std::string& program, unsigned n) {
  size_t slash = program.rfind('/');
  // Only a dot after the last slash starts an extension: "out.exe" gives stem "out", but
  // "dir.v2/out" keeps the whole path as its stem.
  size_t dot = program.rfind('.');
  std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? program.substr(0, dot)
                                                                                              : program;
  char extension[16];
  // Part 2 gives ".002"; %03u pads to three digits, and 16 bytes leave room for any unsigned
  // value.
  std::snprintf(extension, sizeof extension, ".%03u", n);
  return stem + extension;
}

std::vector<uint64_t> WriteParts(const std::string& image, const std::string& program, uint64_t partSize) {
  int in = open(image.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (in < 0 || fstat(in, &info) != 0) throw BuildError("cannot read '" + image + "'");
  const uint64_t size = uint64_t(info.st_size);
  // Ceiling division, with an empty image still taking one part. For example, 2500 bytes at 1000
  // per part give 3 parts of 1000, 1000 and 500.
  const uint64_t count = size == 0 ? 1 : (size + partSize - 1) / partSize;
  if (count > MostParts) {
    close(in);
    throw BuildError("the self-extractor would take " + std::to_string(count) + " parts of " +
                     std::to_string(partSize) + " bytes, more than " + std::to_string(MostParts));
  }
  std::vector<uint64_t> sizes;
  Bytes piece(CopyPiece);
  for (unsigned n = 1; n <= count; ++n) {
    OutputFile out(n == 1 ? program : PartPath(program, n), n == 1);
    // Each part takes partSize bytes except the last, which takes what remains.
    uint64_t left = std::min(partSize, size - (n - 1) * partSize);
    sizes.push_back(left);
    while (left > 0) {
      ssize_t got = read(in, piece.data(), size_t(std::min<uint64_t>(left, piece.size())));
      // Zero bytes read before the part is full means the file shrank after fstat; an error fails
      // the same way.
      if (got <= 0) {
        close(in);
        throw BuildError("cannot read '" + image + "'");
      }
      out.Write(piece.data(), size_t(got));
      left -= uint64_t(got);
    }
    out.Commit();
  }
  close(in);
  return sizes;
}

Bytes JoinParts(const std::string& program, Bytes image, uint64_t partSize) {
  if (partSize == 0) return image;
  // A program file of any length other than partSize is taken as the whole image.
  if (image.size() != partSize) return image;  // the program file is the only part
  for (unsigned n = 2;; ++n) {
    std::string path = PartPath(program, n);
    struct stat info;
    // A missing part is not an error here: the joined image just ends, and the record walk reports
    // where the archive stops.
    if (stat(path.c_str(), &info) != 0) return image;  // the walk then says where the archive ends
    Bytes part = ReadWholeFile(path);
    image.insert(image.end(), part.begin(), part.end());
    if (part.size() > partSize) throw BuildError("part " + std::to_string(n) + " ('" + path + "') is longer than the part size");
    // A part of exactly partSize may be followed by more, so the loop goes on to part n + 1.
    if (part.size() < partSize) return image;  // the last part
  }
}
