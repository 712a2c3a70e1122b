#pragma once
// The entries of an image or a set as the self-extractor walks them: its own record walker
// (archive/record_walker) run natively with a step that notes each local entry and unzips
// nothing, for info's listing and for verify's totals and its first look at the records.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/zip_records.h"
#include "tools/sfxbuild/base/byte_io.h"
#include "tools/sfxbuild/image/span_set.h"

struct ListedEntry {
  LocalHeader header;
  std::string name;                // as the walk takes it (a Unicode Path field's, where it has one)
  uint64_t packedSize, unpackedSize;  // the header's, or the ZIP64 field's where the header marks them
  bool zip64;                      // a ZIP64 field gave them; the descriptor then holds 64-bit sizes
  int disk;                        // of a set: the disk its local header is on
};

struct EntryList {
  std::vector<ListedEntry> entries;
  std::string problem;  // empty when the walk reached its end, else where the self-extractor stops
};

// The entries of an image (its bytes, parts joined; onDisk: read from the file at path, as in
// WalkImage).
EntryList ListEntries(const std::string& path, const Bytes& image, bool onDisk);
// The entries of a set, read disk by disk (the arguments of RunOverSet).
EntryList ListSetEntries(const std::vector<std::string>& diskFolders, const std::string& programName,
                         const Bytes& program, const std::vector<SetDisk>& disks);
