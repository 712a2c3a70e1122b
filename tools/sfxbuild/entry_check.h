#pragma once
// Unpacks one entry of a built image as the stub would (decrypting with the password when it
// is encrypted) and compares the CRC-32 with its local header's.
#include <optional>
#include <string>

#include "tools/sfxbuild/image_reader.h"

enum class EntryVerdict { Good, Folder, Bad, Skipped };

struct EntryCheck {
  EntryVerdict verdict;
  std::string reason;  // for Bad and Skipped
};

EntryCheck CheckEntry(const Bytes& image, const WalkedEntry& entry, const std::optional<std::string>& password);
