#pragma once
// verify's step in the self-extractor's own walk: its record walker (archive/record_walker) runs
// natively (WalkImage, stub_run.h) with this step for each entry, which reads each name
// by the builder's rules and then by the stub's own check, and unpacks each entry as the stub
// does, through its entry input (2 KiB chunks from the archive file, decrypted by its decryptor
// with the password) and its decoder into its output buffer, whose pieces go into a running
// CRC instead of a file, so that memory stays bounded whatever the headers claim. The CRC-32 is
// compared with the local header's. Nothing is written. So verify refuses what the stub refuses.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tools/sfxbuild/base/progress_line.h"

struct EntriesChecked {
  size_t checked = 0, folders = 0, skipped = 0;  // skipped: encrypted ones without a password
  std::string failedCheck, why;  // the first check that failed ("entry 'x'", "entries"), and why
};

// The step (a RecordWalker::EntryStep). It counts each entry into the result of the scope it
// runs in and prints its notes to standard output; a failed check ends the walk, with the check
// and why in the result.
void CheckEntryStep(uint64_t unpackedSize, bool utf8);

struct EntryWalk;

// What the step keeps for one walk: the image's option flags, the progress line it counts on,
// and the result.
class EntryCheckScope {
 public:
  EntryCheckScope(uint32_t optionFlags, ProgressLine& progress);
  ~EntryCheckScope();
  EntryCheckScope(const EntryCheckScope&) = delete;
  EntryCheckScope& operator=(const EntryCheckScope&) = delete;
  EntriesChecked& Result();

 private:
  std::unique_ptr<EntryWalk> walk_;
};
