#include "tools/sfxbuild/base/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "tools/sfxbuild/base/build_error.h"

namespace {

constexpr int NameAttempts = 100;

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

OutputFile::OutputFile(const std::string& path, bool executable) : path_(path) {
  std::string folder = FolderOf(path);
  std::string prefix = (folder == "/" ? "" : folder) + "/." + BaseOf(path) + ".";
  std::random_device random;
  int mode = executable ? 0777 : 0666;  // less the umask, as the kernel applies it
  for (int attempt = 0; attempt < NameAttempts; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x.tmp", unsigned(random()));
    temporary_ = prefix + suffix;
    fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ >= 0) return;
    if (errno != EEXIST) break;
  }
  std::string reason = std::strerror(errno);
  temporary_.clear();
  throw BuildError("cannot create a temporary file in '" + folder + "' for '" + path + "': " + reason);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) close(fd_);
  if (!committed_ && !temporary_.empty()) unlink(temporary_.c_str());
}

void OutputFile::Fail(const std::string& what) {
  std::string reason = std::strerror(errno);
  throw BuildError("cannot " + what + " '" + path_ + "': " + reason);
}

void OutputFile::Write(const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t done = write(fd_, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) Fail("write");
    data += done;
    size -= size_t(done);
  }
}

void OutputFile::WriteAt(uint64_t offset, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t done = pwrite(fd_, data, size, off_t(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) Fail("write");
    data += done;
    size -= size_t(done);
    offset += uint64_t(done);
  }
}

void OutputFile::Commit() {
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) Fail("write");
  if (rename(temporary_.c_str(), path_.c_str()) != 0) Fail("rename the finished output to");
  committed_ = true;
}
