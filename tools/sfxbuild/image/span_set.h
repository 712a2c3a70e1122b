#pragma once
// Spanned sets: a built self-extractor divided over removable disks of a given size, one folder
// per disk, each holding that disk's segment file and its volume label.
//
//   DIR/disk1/            SETUP.exe (and SETUP.ZIP with ".ZIP" segments)    label PKBACK# 001
//   DIR/disk2/            SETUP.exe or SETUP.ZIP                            label PKBACK# 002
//   ...
//
// The label of each disk is in DIR/diskN/.windows-label, the file from which Wine reads a
// drive's volume label; on real media it is the label to give the disk. The segments joined
// in order are one archive; the central directory and the end record carry the disk numbers
// and offsets of the set (offsets on disk 1 of ".EXE" segments count from the file's start).
// A local record (signature, header, name, extra field, encryption header), a data descriptor
// and every record signature stay whole on one disk, since the self-extractor rereads a short
// one from the start of the next disk.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/sfxbuild/base/byte_io.h"

constexpr char DiskLabelFile[] = ".windows-label";

struct SpanResult {
  std::vector<uint64_t> segmentSizes;  // bytes of the archive stream on each disk
  std::string programName;             // of the self-extractor on disk 1
};

// image: a self-extractor built with SFX_SPANNED (and SFX_EXE_SEGMENTS for ".EXE" segments).
// Writes DIR/diskN for every disk; program names the self-extractor's file (its extension ".exe").
SpanResult WriteSpannedSet(const Bytes& image, uint64_t diskSize, const std::string& dir, const std::string& program);

// The label of disk n: "PKBACK# 001" and so on.
std::string DiskLabel(int n);

// One disk of a set as read back: its label (empty when it has none), its segment file and
// where the segment's bytes end in the joined image.
struct SetDisk {
  std::string label, segment;
  uint64_t bytes, joinedEnd;
};

// Reads a set back from its disk folders, in order: the self-extractor (disk 1) with the
// segments joined behind its archive start, as one image that verify can walk; disks, when
// given, receives what each disk held.
Bytes JoinSpannedSet(const std::vector<std::string>& diskFolders, std::string& programName,
                     std::vector<SetDisk>* disks = nullptr);

// A set as verify is given it: the disk folders in order, the self-extractor's name on disk 1,
// what each disk holds.
struct SetToCheck {
  std::vector<std::string> folders;
  std::string program;
  std::vector<SetDisk> disks;
};
