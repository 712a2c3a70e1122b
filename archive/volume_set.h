#pragma once
// Spanned sets: one segment file per removable disk, each disk labelled "PKBACK#", a separator
// and its number. VolumeSet makes sure that the right disk is in the drive the program was
// started from, asks the user to change disks, and opens each disk's segment in ArchiveFile.
#include <cstdint>

struct VolumeSet {
  static constexpr uint16_t LastDisk = 0;     // asks for the last disk of the set
  static constexpr uint16_t NoDisk = 0xFFFF;  // no usable disk in the drive
  static constexpr uint32_t LabelSize = 32;
  // What a disk's label starts with; the builder labels disk n "PKBACK# 001" and so on.
  static constexpr char LabelPrefix[] = "PKBACK#";
  static constexpr uint32_t LabelPrefixLength = sizeof LabelPrefix - 1;

  // Returns when disk wanted is in the drive (or the user took the disk there for it) and its
  // segment is open in process.ArchiveFile at offset 0: during a run the segment of the set's
  // naming (ExeSegmentsFlag), at set-up the program file itself. Abort or Cancel at a prompt unwinds with
  // code 2 and no message; a segment that does not open is the header-corrupt failure.
  static void RequestDisk(uint16_t wanted);

  // The disk number in the volume label of the drive ("X:\"), or NoDisk.
  static uint16_t ReadDiskNumber(const char* root);
  // The number a label gives: "PKBACK#", then up to the first "." or blank, then the first run of
  // digits behind it. NoDisk when the label is not of a set or names no number.
  static uint16_t DiskNumber(const char* label);
  // The segment beside the program: ProgramPath with ".EXE" or ".ZIP" in place of the part from
  // its last "." on (added at the end without one). name holds PathBufferSize + 4 bytes.
  static void SegmentName(char* name, bool exeNaming);
};
