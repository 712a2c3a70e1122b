/*
 * Turns a multi-file archive into one byte buffer. A .001 file is joined with its numbered
 * siblings as plain bytes. Otherwise the end record's disk number decides: zero means a whole
 * archive, else the earlier .z parts are read and put in front of the given last part, and every
 * disk-relative offset in the central directory and end record is rewritten in place to an offset
 * in the joined bytes. The joined size is capped at 4 GiB so these offsets stay 32-bit.
 */
#include "tools/sfxbuild/zip/split_archive.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "archive/zip_records.h"
#include "tools/sfxbuild/base/build_error.h"
#include "tools/sfxbuild/zip/normalise.h"
#include "tools/sfxbuild/zip/record_writer.h"

namespace {

// Caps both the piece numbers and the disk count of a split set.
constexpr int MostParts = 999;

bool Exists(const std::string& path) {
  struct stat info;
  // Only a regular file counts; a directory of that name is treated as missing.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

[[noreturn]] void Refuse(const std::string& why) { throw BuildError("cannot join the split archive: " + why); }

// Example: stem "data", format ".z%02d" and n 3 give "data.z03".
std::string Numbered(const std::string& stem, const char* format, int n) {
  char tail[16];
  std::snprintf(tail, sizeof tail, format, n);
  return stem + tail;
}

// NAME.z01 ... for the last part NAME.zip: the letter's case follows the last part's.
std::vector<std::string> EarlierParts(const std::string& last, int count) {
  // Drops the four characters of ".zip" and takes the case from its "z"; "DATA.ZIP" with count 2
  // expects DATA.Z01 and DATA.Z02 and refuses at the first one missing.
  std::string stem = last.substr(0, last.size() - 4);
  const char* format = std::isupper(static_cast<unsigned char>(last[last.size() - 3])) ? ".Z%02d" : ".z%02d";
  std::vector<std::string> parts;
  for (int n = 1; n <= count; ++n) {
    std::string part = Numbered(stem, format, n);
    if (!Exists(part)) Refuse("part " + std::to_string(n) + " of " + std::to_string(count + 1) + " ('" + part + "') is missing");
    parts.push_back(part);
  }
  return parts;
}

std::optional<JoinedArchive> JoinNumberedPieces(const std::string& path, const Bytes& first) {
  std::string stem = path.substr(0, path.size() - 4);
  // Without a second piece the .001 file is taken as a whole archive.
  if (!Exists(Numbered(stem, ".%03d", 2))) return std::nullopt;
  JoinedArchive joined{first, {path}};
  // The set ends at the first number that has no file.
  for (int n = 2; n <= MostParts && Exists(Numbered(stem, ".%03d", n)); ++n) {
    joined.parts.push_back(Numbered(stem, ".%03d", n));
    Bytes piece = ReadWholeFile(joined.parts.back(), LargestImageFile, "a piece of a ZIP archive");
    joined.bytes.insert(joined.bytes.end(), piece.begin(), piece.end());
    // Checked after each append, so the set is refused as soon as it passes the limit.
    if (joined.bytes.size() > UINT32_MAX) Refuse("the pieces together are larger than 4 GiB");
  }
  return joined;
}

bool EndsWith(const std::string& text, const char* tail) {
  size_t n = std::strlen(tail);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != tail[i]) return false;
  return true;
}

}  // namespace

std::optional<JoinedArchive> JoinSplitArchive(const std::string& path, const Bytes& bytes) {
  if (EndsWith(path, ".001")) return JoinNumberedPieces(path, bytes);
  // The end record's fixed part is copied from just past its 4-byte signature.
  uint64_t endAt = FindEndRecord(bytes);
  EndRecord end;
  std::memcpy(&end, &bytes[endAt + 4], sizeof end);
  // thisDisk is zero-based: a value of n means n earlier parts and n + 1 in all.
  if (end.thisDisk == 0) return std::nullopt;
  if (!EndsWith(path, ".zip")) Refuse("'" + path + "' is the last part of a split archive but its name does not end in .zip");
  if (end.thisDisk >= MostParts) Refuse("it says it has " + std::to_string(end.thisDisk + 1) + " parts");

  JoinedArchive joined;
  joined.parts = EarlierParts(path, end.thisDisk);
  joined.parts.push_back(path);
  std::vector<uint64_t> partStart;  // where each part begins in the joined bytes
  uint64_t dropped = 0;             // a split signature in front of the first part's records
  for (size_t d = 0; d < joined.parts.size(); ++d) {
    // The given bytes stand for the last part, so that file is not read again.
    Bytes part = d + 1 == joined.parts.size() ? bytes : ReadWholeFile(joined.parts[d], LargestImageFile, "a part of a split archive");
    // The first part may start with a spanned set's signature in front of its first record.
    if (d == 0 && part.size() >= 4 &&
        (GetU32(part.data()) == DescriptorSignature || GetU32(part.data()) == SingleSegmentSignature)) {
      dropped = 4;
      part.erase(part.begin(), part.begin() + 4);
    }
    partStart.push_back(joined.bytes.size());
    joined.bytes.insert(joined.bytes.end(), part.begin(), part.end());
    if (joined.bytes.size() > UINT32_MAX) Refuse("the parts together are larger than 4 GiB");
  }
  // Offsets on the first part count the signature that the joined archive goes without.
  auto joinedOffset = [&](uint16_t disk, uint32_t offset, const std::string& what) {
    if (disk >= partStart.size()) Refuse(what + " lies on part " + std::to_string(disk + 1) + ", which the set does not have");
    uint64_t skipped = disk == 0 ? dropped : 0;
    uint64_t partEnd = disk + 1 < partStart.size() ? partStart[disk + 1] : joined.bytes.size();
    // Example: with a signature dropped from part 0, offset 4 on disk 0 maps to 0; offset 100 on
    // disk 1, whose part starts at 5000, maps to 5100. An offset at or past its part's end is
    // refused.
    if (offset < skipped || partStart[disk] + offset - skipped >= partEnd) Refuse(what + " lies outside its part");
    return partStart[disk] + offset - skipped;
  };

  // The last part fills the tail of the joined bytes and, since thisDisk is at least 1, was never
  // trimmed, so endAt moves by the length of what comes before it.
  uint64_t lastEndAt = joined.bytes.size() - bytes.size() + endAt;
  uint64_t directoryAt = joinedOffset(end.directoryDisk, end.directoryOffset, "the central directory");
  // The directory must run straight up to the end record with nothing between.
  if (directoryAt + end.directorySize != lastEndAt) Refuse("the central directory does not end at the end record");
  uint64_t at = directoryAt;
  for (unsigned n = 0; n < end.totalEntries; ++n) {
    if (at + CentralRecordSize > lastEndAt || GetU32(&joined.bytes[at]) != CentralSignature)
      Refuse("central directory entry " + std::to_string(n + 1) + " is damaged");
    uint8_t* fixed = &joined.bytes[at + 4];
    CentralHeader h = GetRecord<CentralHeader>(fixed);
    uint64_t local = joinedOffset(h.diskNumberStart, h.localHeaderOffset, "entry " + std::to_string(n + 1));
    // Rewritten in place as disk 0 and the joined offset, which fits 32 bits because of the size
    // cap.
    h.diskNumberStart = 0;
    h.localHeaderOffset = uint32_t(local);
    PutRecord(fixed, h);
    // The lengths come from the header just read, stepping over name, extra field and comment.
    at += CentralRecordSize + h.nameLength + h.extraLength + h.commentLength;
  }
  // The walk must land exactly on the end record, so nothing lies past the counted entries.
  if (at != lastEndAt) Refuse("the central directory holds more than the end record counts");
  // The end record becomes that of a one-disk archive and is written back over its old fixed part.
  end.thisDisk = end.directoryDisk = 0;
  end.entriesOnDisk = end.totalEntries;
  end.directoryOffset = uint32_t(directoryAt);
  std::memcpy(&joined.bytes[lastEndAt + 4], &end, sizeof end);
  return joined;
}
