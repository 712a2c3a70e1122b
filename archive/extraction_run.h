#pragma once
// The state of one unzip run (the run itself: RecordWalker::Run).
#include <cstdint>

#include "archive/run_pace.h"
#include "archive/zip_records.h"
#include "runtime/failure.h"
#include "runtime/process_state.h"

// EntryPath's characters: the longest composed path, Windows' 32,767 characters less the
// "\\?\UNC\" prefix of a long path (runtime/host.h), and the NUL.
constexpr uint32_t EntryPathSize = 32761;

struct ExtractionRun {
  bool RunInProgress;
  AbortPoint RunAbortPoint;           // armed by Run for its length: failures end the run here
  LocalHeader EntryHeader;            // the 26 bytes of the current local header
  uint32_t EntryDescriptorSize;       // DescriptorSize, or Zip64DescriptorSize with 64-bit sizes
  // Blocks of the heap, allocated for the first run and kept: the name's bytes as stored
  // (MaxNameLength and the NUL), and the name in UTF-16, then its target path
  // (EntryPathSize characters), and beside it KnownFolder() (as many).
  char* StoredName;
  char16_t* EntryPath;
  // What the run has already made sure of, so that the files of one folder cost no walk of
  // their own (under Wine every test of a drive is a dozen round trips to its server, and a
  // walk tests every folder from the drive's root down): the path of the last walk up to its
  // last separator, the first KnownFolderLength characters of KnownFolder() (0: none).
  // Forgotten at the start of each run (ForgetFolders).
  uint32_t KnownFolderLength;
  char DisplayName[PathBufferSize];   // what messages show, in UTF-8
  bool EncryptedFlag;                 // SFX_PASSWORD before a run; bit 0 of each local header in it
  bool DescriptorFlag;                // bit 3 of the current local header
  uint16_t CurrentDisk;               // spanned sets: the disk in the drive
  int OutputFile;                     // 0 when none is open
  uint64_t BytesDone;                 // output flushed in full pieces during the run
  RunPace Pace;                       // when the output polls and repaints the meter; started by Run
  uint32_t FilesUnzipped;

  // A run starts counting from nothing: no bytes, no files.
  void ResetCounters();
  // Nothing on the disk is taken as known any more: the next walk starts at the drive.
  void ForgetFolders() { KnownFolderLength = 0; }
  // The block beside EntryPath.
  char16_t* KnownFolder() const { return EntryPath + EntryPathSize; }
  // BytesDone as a percentage of the configuration's totalUncompressed: 0..100, without
  // overflow; 100 when the total is 0 (there is nothing left to do) or already passed.
  static uint16_t Percent(uint64_t done, uint64_t total);
  // StoredName and EntryPath for the first run; false when there is no memory for them.
  static bool AllocateNameBlocks();
  uint16_t ProgressPercent() const;
};

extern ExtractionRun extractionRun;
