#pragma once
// The self-extractor's own run, built natively, for info and verify: its record walker reads
// the archive as the stub reads it (archive/record_walker), so that what they list and what they
// refuse cannot differ from what the self-extractor does. A step given by the caller is done
// with each local entry in place of the stub's unzipping (RecordWalker::EntryStep); over a set,
// the stub's own unzipping runs into a scratch folder.
//
// The step that only notes each entry (ListEntries, ListSetEntries) gives info its listing and
// verify its totals and its first look at the records.
//
// A spanned set is read disk by disk: a scratch folder stands for the drive, holding one disk at
// a time; at each disk prompt the next disk goes in, as a person would put it in. A single
// image is read from its bytes as info and verify hold them (parts joined).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/record_walker.h"
#include "archive/zip_records.h"
#include "tools/sfxbuild/base/byte_io.h"
#include "tools/sfxbuild/image/span_set.h"

struct StubRunOutcome {
  enum Verdict { Good, Bad, NotChecked } verdict = Good;
  std::string problem;             // for Bad and NotChecked: what the self-extractor said, and where
  std::vector<std::string> notes;  // what a person would meet on the way (a disk without a label)
  uint32_t filesUnzipped = 0;
  int lastDisk = 0;                // the disk in the drive when the walk ended (sets)
};

// The walk over one image's archive with step for each local entry. image: its bytes, parts
// joined; path: its name in the self-extractor's messages, and with onDisk the file the walk
// reads, its parts beside it (as the self-extractor reads them), else the walk reads the bytes.
// A step ends the run early with Failure::Unwind; the outcome is then Bad with no problem of its
// own, the step having said why.
StubRunOutcome WalkImage(const std::string& path, const Bytes& image, bool onDisk, RecordWalker::EntryStep step,
                         const std::optional<std::string>& password = std::nullopt);

// The run over a set's disks: program is the self-extractor of disk 1, whole, as read from
// diskFolders[0]/programName; disks: what JoinSpannedSet found on each disk. The default step
// unzips every entry into a scratch folder, removed afterwards.
StubRunOutcome RunOverSet(const std::vector<std::string>& diskFolders, const std::string& programName,
                          const Bytes& program, const std::vector<SetDisk>& disks,
                          const std::optional<std::string>& password,
                          RecordWalker::EntryStep step = RecordWalker::UnzipEntry);

// The entries of an image or a set as the self-extractor walks them, noted by a step that
// unzips nothing.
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
