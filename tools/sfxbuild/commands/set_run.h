#pragma once
// Checks a spanned set the way the self-extractor reads it: the self-extractor's own extraction
// run (the record walker, the disk requests of the volume set, the entry output with its CRC
// comparison) runs natively over the set's disks, so that verify and the self-extractor cannot
// disagree about a set, however it was cut. A scratch folder stands for the drive, holding one
// disk at a time; at each disk prompt the next disk goes in, as a person would put it in; the
// entries are unzipped into the scratch folder, which is removed afterwards.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/sfxbuild/base/byte_io.h"
#include "tools/sfxbuild/image/span_set.h"

struct SetRunOutcome {
  enum Verdict { Good, Bad, NotChecked } verdict = Good;
  std::string problem;             // for Bad and NotChecked: what the self-extractor said, and where
  std::vector<std::string> notes;  // what a person would meet on the way (a disk without a label)
  uint32_t filesUnzipped = 0;
  int lastDisk = 0;                // the disk in the drive when the walk ended
};

// program: the self-extractor of disk 1, whole, as read from diskFolders[0]/programName; disks:
// what JoinSpannedSet found on each disk.
SetRunOutcome RunOverSet(const std::vector<std::string>& diskFolders, const std::string& programName,
                         const Bytes& program, const std::vector<SetDisk>& disks,
                         const std::optional<std::string>& password);
