#pragma once
// Zips files and folders named on the command line into the self-extractor's archive.
//
// A file becomes an entry under its own name. A folder becomes a folder entry under its name
// with everything below it; named with a closing "/" (or as "." or ".."), only what is below
// it is taken, without the folder itself. Entries come in name order, each folder before its
// contents. Data is deflated with libdeflate at the level asked for, or stored where that is
// not smaller; times are the files' modification times in local time. With a password every
// file is encrypted with the traditional ZIP encryption (folder entries carry no data).
//
// Files are read, checksummed, deflated and encrypted by a pool of workers, one per core by
// default, each with its own compressor, and written in the order above as they come done.
// Workers take files ahead of the one being written only while the bytes read and not yet
// written stay within a budget (the next file to be written is always taken), so memory is
// bounded by that budget plus the largest file, whatever the size of the tree. An entry's
// bytes depend only on the file and the level, never on the number of workers.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/sfxbuild/zip/record_writer.h"

struct ZipperNotes {
  std::vector<std::string> skipped;  // symbolic links to folders, which are not followed
  std::vector<std::string> leftOut;  // files found in the folders that are to be left out
};

// A file by its device and inode.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
};

// libdeflate's levels: 0 stores everything, 12 compresses hardest.
constexpr int LowestLevel = 0, HighestLevel = 12;
constexpr int DefaultLevel = 9;

struct ZipperSettings {
  std::optional<std::string> password;
  int level = DefaultLevel;
  unsigned workers = 0;  // 0: one per core this process may run on
  // Files left out wherever the folders hold them: the output being written (and the file it
  // replaces), which a folder given as input may hold.
  std::vector<FileIdentity> leaveOut;
};

// Writes every entry into the writer (which reports progress, when it has a line to report to)
// without finishing it.
ZipperNotes ZipFilesAndFolders(const std::vector<std::string>& inputs, const ZipperSettings& settings,
                               ZipRecordWriter& writer);

// The cores this process may run on (its affinity mask), at least 1.
unsigned UsableCores();

// DOS date and time (local time) of a time stamp, clamped to the years DOS can hold.
void ToDosTime(int64_t unixSeconds, uint16_t& dosDate, uint16_t& dosTime);
