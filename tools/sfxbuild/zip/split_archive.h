#pragma once
// Other tools' archives in several files, taken as one archive:
//  - parts of a split archive (NAME.z01, NAME.z02, ..., NAME.zip, the last holding the central
//    directory; what "zip -s" writes): every offset counts within its part and names the part's
//    number, so the parts are joined and the central directory and end record rewritten to
//    offsets in the joined bytes, as if the archive had been written whole;
//  - numbered pieces (NAME.001, NAME.002, ...): an archive cut at arbitrary points, which joined
//    in order is the archive itself.
#include <optional>
#include <string>
#include <vector>

#include "tools/sfxbuild/base/byte_io.h"

struct JoinedArchive {
  Bytes bytes;
  std::vector<std::string> parts;  // the files joined, in order
};

// path and its bytes are the file given as input. Nothing when it is a whole archive;
// BuildError when a part is missing or the parts do not fit together.
std::optional<JoinedArchive> JoinSplitArchive(const std::string& path, const Bytes& bytes);
