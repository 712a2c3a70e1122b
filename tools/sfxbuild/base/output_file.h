#pragma once
// The builder's output goes through a fresh temporary file in the output's folder, created
// exclusively (O_CREAT | O_EXCL | O_NOFOLLOW, so nothing planted at its name, a symbolic link
// least of all, is opened or followed), and is renamed over the output's name only when every
// byte is written. Whatever stands at the output's name (a file, a link) is replaced, never
// written through; a build that fails leaves it untouched and removes the temporary file.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class OutputFile {
 public:
  // Creates the temporary file; executable: its mode is 0777 less the umask, else 0666 less
  // the umask. Throws BuildError.
  OutputFile(const std::string& path, bool executable);
  ~OutputFile();  // removes the temporary file unless Commit succeeded
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Appends (whole 64 KiB blocks of zeros as holes), or writes at an offset already written or
  // behind the end. Throw BuildError.
  void Write(const uint8_t* data, size_t size);
  void WriteAt(uint64_t offset, const uint8_t* data, size_t size);
  // Closes the file and renames it to the output's name. Throws BuildError.
  void Commit();

  const std::string& TemporaryPath() const { return temporary_; }
  // The temporary file's device and inode, while it is open.
  bool Identity(dev_t& device, ino_t& inode) const;

 private:
  [[noreturn]] void Fail(const std::string& what);
  void WriteAll(const uint8_t* data, size_t size);

  std::string path_, temporary_;
  int fd_ = -1;
  bool committed_ = false;
};

// A small file written whole through an OutputFile, committed once every byte is written.
// Throws BuildError naming the file on failure.
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, bool executable);
