#include "tools/sfxbuild/base/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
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
  // The temporary name is the output's with a dot in front and a random tail behind; of a long
  // output name only the start is kept, so that the temporary name fits wherever the output's
  // does (".", 8 digits, ".tmp" and a "." between: 14 bytes).
  constexpr size_t NameMax = 255, Around = 14;
  std::string base = BaseOf(path);
  if (base.size() + Around > NameMax) base.resize(NameMax - Around);
  std::string prefix = (folder == "/" ? "" : folder) + "/." + base + ".";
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

bool OutputFile::Identity(dev_t& device, ino_t& inode) const {
  struct stat info;
  if (fd_ < 0 || fstat(fd_, &info) != 0) return false;
  device = info.st_dev;
  inode = info.st_ino;
  return true;
}

void OutputFile::Fail(const std::string& what) {
  std::string reason = std::strerror(errno);
  throw BuildError("cannot " + what + " '" + path_ + "': " + reason);
}

void OutputFile::Write(const uint8_t* data, size_t size) {
  // Whole blocks of zeros in a large write (a stored run of zeros) are left as a hole, so that an
  // image of gigabytes of them takes neither the time nor the room to write; they read as zeros.
  constexpr size_t HoleBlock = 64 << 10;
  static const uint8_t zeros[HoleBlock] = {};
  auto zeroBlock = [&](const uint8_t* at) { return std::memcmp(at, zeros, HoleBlock) == 0; };
  while (size >= HoleBlock) {
    size_t run = 0;
    while (run + HoleBlock <= size && zeroBlock(data + run)) run += HoleBlock;
    if (run > 0) {
      // Passed over, and the file made at least that long (a hole at its end is no part of it).
      off_t end = lseek(fd_, off_t(run), SEEK_CUR);
      struct stat info;
      if (end < 0 || fstat(fd_, &info) != 0 || (info.st_size < end && ftruncate(fd_, end) != 0)) Fail("write");
    } else {
      while (run + HoleBlock <= size && !zeroBlock(data + run)) run += HoleBlock;
      WriteAll(data, run);
    }
    data += run;
    size -= run;
  }
  WriteAll(data, size);
}

void OutputFile::WriteAll(const uint8_t* data, size_t size) {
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

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, bool executable) {
  OutputFile output(path, executable);
  output.Write(bytes.data(), bytes.size());
  output.Commit();
}
