#include "tools/sfxbuild/byte_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

constexpr size_t OutputBufferSize = 1 << 20;

}  // namespace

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

OutputFile::OutputFile(const std::string& path) : path_(path), temporary_(path + ".partial") {
  fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) throw BuildError("cannot create '" + temporary_ + "': " + Reason());
  buffer_.reserve(OutputBufferSize);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) {
    close(fd_);
    unlink(temporary_.c_str());
  }
}

void OutputFile::Fail(const char* what) {
  throw BuildError(std::string("cannot ") + what + " '" + temporary_ + "': " + Reason());
}

void OutputFile::WriteAll(const uint8_t* bytes, size_t count) {
  while (count > 0) {
    ssize_t done = write(fd_, bytes, count);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = ENOSPC;
      Fail("write");
    }
    bytes += done;
    count -= size_t(done);
  }
}

void OutputFile::Flush() {
  WriteAll(buffer_.data(), buffer_.size());
  buffer_.clear();
}

void OutputFile::Append(const uint8_t* bytes, size_t count) {
  size_ += count;
  if (buffer_.size() + count <= OutputBufferSize) {
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    return;
  }
  Flush();
  if (count < OutputBufferSize)
    buffer_.insert(buffer_.end(), bytes, bytes + count);
  else
    WriteAll(bytes, count);  // large pieces go out at once, without a copy
}

void OutputFile::AppendZeros(uint64_t count) {
  static const uint8_t zeros[4096] = {};
  while (count > 0) {
    size_t n = size_t(std::min<uint64_t>(count, sizeof zeros));
    Append(zeros, n);
    count -= n;
  }
}

void OutputFile::WriteAt(uint64_t offset, const uint8_t* bytes, size_t count) {
  Flush();
  while (count > 0) {
    ssize_t done = pwrite(fd_, bytes, count, off_t(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = ENOSPC;
      Fail("write");
    }
    bytes += done;
    offset += uint64_t(done);
    count -= size_t(done);
  }
}

void OutputFile::Commit(bool executable) {
  Flush();
  if (executable && fchmod(fd_, 0755) != 0) Fail("set the mode of");
  int result = close(fd_);
  fd_ = -1;
  if (result != 0) {
    std::string reason = Reason();
    unlink(temporary_.c_str());
    throw BuildError("cannot write '" + temporary_ + "': " + reason);
  }
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    std::string reason = Reason();
    unlink(temporary_.c_str());
    throw BuildError("cannot rename '" + temporary_ + "' to '" + path_ + "': " + reason);
  }
}
