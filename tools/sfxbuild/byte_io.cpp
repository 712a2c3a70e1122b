#include "tools/sfxbuild/byte_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/sfxbuild/build_error.h"

namespace {

std::string Reason() { return std::strerror(errno); }

}  // namespace

Bytes ReadWholeFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw BuildError("cannot open '" + path + "': " + Reason());
  Bytes bytes;
  struct stat info;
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
  std::string temporary = path + ".partial";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) throw BuildError("cannot create '" + temporary + "': " + Reason());
  bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::string reason = Reason();
    std::remove(temporary.c_str());
    throw BuildError("cannot write '" + temporary + "': " + reason);
  }
  if (executable) chmod(temporary.c_str(), 0755);
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::string reason = Reason();
    std::remove(temporary.c_str());
    throw BuildError("cannot rename '" + temporary + "' to '" + path + "': " + reason);
  }
}
