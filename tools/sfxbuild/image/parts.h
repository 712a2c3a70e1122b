#pragma once
// Parts: a self-extractor cut into OUT.exe and OUT.002, OUT.003, ... beside it, each but the
// last exactly partSize bytes (the size the configuration block gives the stub, which reads
// the parts joined as one file: runtime/part_set.h). OUT.exe holds the stub and the header and
// the archive's first bytes; the archive's offsets count through the parts as through one file,
// so that `cat OUT.exe OUT.0* > joined.exe` is an ordinary ZIP file.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/sfxbuild/base/byte_io.h"

// OUT.exe's name with ".NNN" in place of its extension, for part n (2, 3, ...).
std::string PartPath(const std::string& program, unsigned n);

// Cuts the built image at `image` (a file, read in pieces) into the parts beside `program`,
// each written through an OutputFile; returns their sizes. BuildError when the image needs
// more than 999 parts.
std::vector<uint64_t> WriteParts(const std::string& image, const std::string& program, uint64_t partSize);

// The image of a self-extractor whose configuration block gives a part size: its own bytes and
// those of the parts beside it, joined (for info and verify); unchanged without a part size.
// BuildError naming a part that is missing, or shorter than the part size but the last.
Bytes JoinParts(const std::string& program, Bytes image, uint64_t partSize);
