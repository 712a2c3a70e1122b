/*
 * Reads a file whole into memory and writes a whole buffer through an OutputFile. The write is
 * committed only after every byte is written, so a failure leaves the temporary file to the
 * OutputFile's destructor.
 */
#include "tools/sfxbuild/byte_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/sfxbuild/build_error.h"
#include "tools/sfxbuild/output_file.h"

namespace {

std::string Reason() { return std::strerror(errno); }

}  // namespace

Bytes ReadWholeFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw BuildError("cannot open '" + path + "': " + Reason());
  Bytes bytes;
  struct stat info;
  // The reservation is only a hint. A pipe or device has no size to reserve, and either way
  // reading goes on until fread returns 0.
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) bytes.reserve(size_t(info.st_size));
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw BuildError("cannot read '" + path + "': " + Reason());
  return bytes;
}

void WriteWholeFile(const std::string& path, const Bytes& bytes, bool executable) {
  OutputFile output(path, executable);
  output.Write(bytes.data(), bytes.size());
  output.Commit();
}
