#pragma once
// What the extraction tests share: the engine set up as set-up would set it up (buffers, CRC
// table, signatures, catalogue, a configuration block), a fresh work folder per test (kept
// when the test fails), archive makers run as shell commands, a reader of the archives' own
// records, and a file-by-file comparison of two trees.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/host_posix.h"
#include "runtime/scoped_hook.h"

namespace fs = std::filesystem;

// One entry as the archive records it: central directory values and the local header's time.
struct ZipEntryInfo {
  std::string name;
  uint32_t localOffset;
  uint16_t flags, method;
  uint32_t crc, compressedSize, uncompressedSize;
  uint16_t localTime, localDate;  // from the local header
  uint32_t dataOffset;            // first byte behind the local header, name and extra field
};

std::vector<uint8_t> ReadBytes(const fs::path& file);
void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes);

// UTF-8 to UTF-16 and back (the run's names and paths are UTF-16).
std::u16string Wide(const std::string& utf8);
std::string Utf8(const char16_t* wide);

// Bytes as lower-case hexadecimal digits, for handing a name to a Python helper unchanged.
std::string Hex(const std::string& bytes);

// The entries of an archive, read from its end record and central directory.
std::vector<ZipEntryInfo> ListZip(const fs::path& zip);
// Writes each entry's CRC and sizes from the central directory into its local header, as the
// builder does for archives written to a stream.
void FillLocalSizes(const fs::path& zip);

// A DOS date and time as this process's local time (TZ is fixed by the fixture).
time_t DosToTime(uint16_t dosDate, uint16_t dosTime);

// Deterministic bytes: random-looking, or text that compresses well.
std::vector<uint8_t> NoiseBytes(size_t size, uint32_t seed);
std::vector<uint8_t> TextBytes(size_t size, uint32_t seed);

class EngineTest : public ::testing::Test {
 protected:
  EngineTest();
  void SetUp() override;
  void TearDown() override;

  // Runs a shell command in the work folder; a failing command (or a missing tool) fails the test.
  void Shell(const std::string& command);

  // One whole run over the archive into out (or into target as given), as the main dialog
  // starts it: counters zeroed, the password held (none when nullptr). Returns the run's code.
  int Extract(const fs::path& zip, const char* password = nullptr, uint32_t archiveStart = 0);
  int ExtractTo(const fs::path& zip, const std::string& target, const char* password = nullptr,
                uint32_t archiveStart = 0);

  // A password the check byte refuses: the first of stem, stem1, stem2, ... whose key stream does
  // not decrypt the encryption header's last byte to the check byte of the first encrypted file
  // entry the walk meets (of every encrypted file entry with every). Makers draw the header at
  // random, and about one wrong password in 256 passes the check, after which the run decrypts
  // noise and ends with another message; a test of a wrong password takes this one.
  static std::string RefusedPassword(const fs::path& zip, bool every = false, const std::string& stem = "wrong");

  // Catalogue message n formatted with the values, as the engine shows it.
  static std::string Message(unsigned n, ...);

  // The boxes the run showed.
  int Shown() const;
  std::string ShownText(int i) const;
  unsigned ShownStyle(int i) const;

  // The configuration block's totalUncompressed.
  void SetTotal(uint32_t total);

  // Folders and files under root, relative, "/"-separated, folders with a closing "/".
  static std::vector<std::string> ListTree(const fs::path& root);
  // Every file and folder of expected is in actual with the same bytes, and nothing else is.
  static void ExpectSameTree(const fs::path& expected, const fs::path& actual);
  // Every file entry of the archive has its local header's modification time under root.
  static void ExpectLocalTimes(const fs::path& zip, const fs::path& root);

  fs::path work;    // fresh per test
  fs::path source;  // work/src: what the archives are made of
  fs::path out;     // work/out: the target folder
  uint8_t config[60];
  char password[64];
  // A failure outside a run (it would end the process) fails the test program loudly.
  ScopedHook<decltype(HostPosix::EndProcessHook)> endProcessHook;
  // Every write polls and every full piece and file end repaints (see RacingClock).
  ScopedHook<decltype(HostPosix::TickCountHook)> clock;
};
