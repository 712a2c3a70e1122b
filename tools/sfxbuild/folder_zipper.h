#pragma once
// Zips files and folders named on the command line into the self-extractor's archive.
//
// A file becomes an entry under its own name. A folder becomes a folder entry under its name
// with everything below it; named with a closing "/" (or as "." or ".."), only what is below
// it is taken, without the folder itself. Entries come in name order, each folder before its
// contents. Data is deflated at libdeflate's strongest level, or stored where that is not
// larger; times are the files' modification times in local time. With a password every file
// is encrypted with the traditional ZIP encryption (folder entries carry no data).
#include <optional>
#include <string>
#include <vector>

#include "tools/sfxbuild/zip_record_writer.h"

struct ZipperNotes {
  std::vector<std::string> skipped;  // symbolic links to folders, which are not followed
};

ZipperNotes ZipFilesAndFolders(const std::vector<std::string>& inputs, const std::optional<std::string>& password,
                               ZipRecordWriter& writer);

// DOS date and time (local time) of a time stamp, clamped to the years DOS can hold.
void ToDosTime(int64_t unixSeconds, uint16_t& dosDate, uint16_t& dosTime);
