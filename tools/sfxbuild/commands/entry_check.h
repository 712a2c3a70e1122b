#pragma once
// verify's look at the entries of an image, on the self-extractor's own path: its record walker
// (archive/record_walker) runs natively (WalkImage) with verify's step, which reads each name
// by the builder's rules and then by the stub's own check, and unpacks each entry as the stub
// does, through its entry input (2 KiB chunks from the archive file, decrypted by its decryptor
// with the password) and its decoder into its output buffer, whose pieces go into a running
// CRC instead of a file, so that memory stays bounded whatever the headers claim. The CRC-32 is
// compared with the local header's. Nothing is written. So verify refuses what the stub refuses.
#include <cstddef>
#include <optional>
#include <string>

#include "tools/sfxbuild/base/byte_io.h"
#include "tools/sfxbuild/base/progress_line.h"

struct EntriesChecked {
  size_t checked = 0, folders = 0, skipped = 0;  // skipped: encrypted ones without a password
  std::string failedCheck, why;  // the first check that failed ("entry 'x'", "entries"), and why
};

// The entries of an image (its bytes, parts joined; path and onDisk as for WalkImage), each
// checked and counted on progress; notes on the way go to standard output.
EntriesChecked CheckImageEntries(const std::string& path, const Bytes& image, bool onDisk,
                                 const std::optional<std::string>& password, ProgressLine& progress);
