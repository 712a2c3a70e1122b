#pragma once
// Spanned sets: makes sure the right disk is in the drive and opens its segment file in
// ArchiveFile. Until spanned sets are supported, a request reports the set as unreadable.
#include <cstdint>

struct VolumeSet {
  // Asks for disk n (prompts as needed) and opens its segment in process.ArchiveFile.
  static void RequestDisk(uint16_t disk);
};
