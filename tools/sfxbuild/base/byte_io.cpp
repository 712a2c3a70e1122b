#include "tools/sfxbuild/base/byte_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/sfxbuild/base/build_error.h"

namespace {

std::string Reason() { return std::strerror(errno); }

}  // namespace

Bytes ReadWholeFile(const std::string& path, uint64_t limit, const char* what) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw BuildError("cannot open '" + path + "': " + Reason());
  Bytes bytes;
  struct stat info;
  auto tooLarge = [&] {
    std::fclose(file);
    return BuildError("'" + path + "' is larger than " + std::to_string(limit) + " bytes, more than " + what +
                      " can be");
  };
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) {
    if (uint64_t(info.st_size) > limit) throw tooLarge();
    bytes.reserve(size_t(info.st_size));
  }
  // A file that grows, or one that is no regular file (a pipe, a device), is still read no
  // further than the limit.
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    if (bytes.size() + got > limit) throw tooLarge();
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw BuildError("cannot read '" + path + "': " + Reason());
  return bytes;
}
