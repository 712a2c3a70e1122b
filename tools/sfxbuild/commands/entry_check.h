#pragma once
// Unpacks one entry of a built image as the stub would: its data in 2048-byte chunks through the
// stub's decryptor (with the password, when it is encrypted) and the stub's decoder in the form
// a run uses, and compares the CRC-32 with its local header's. Output is never held: it runs
// through a 2048-byte piece into a running CRC, so memory stays bounded whatever the headers
// claim.
#include <optional>
#include <string>

#include "tools/sfxbuild/image/image_reader.h"

enum class EntryVerdict { Good, Folder, Bad, Skipped };

struct EntryCheck {
  EntryVerdict verdict;
  std::string reason;  // for Bad and Skipped
  std::string note;    // for Good: what the stub passes over but other tools would not
};

EntryCheck CheckEntry(const Bytes& image, const WalkedEntry& entry, const std::optional<std::string>& password);
