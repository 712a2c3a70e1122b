#include "tools/sfxbuild/zip/normalise.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tools/sfxbuild/base/build_error.h"
#include "tools/sfxbuild/zip/entry_names.h"

namespace {

constexpr uint32_t MaxCommentLength = 0xFFFF;

// One entry as the central directory gives it, with its values in 64 bits (from its ZIP64
// field where the 32-bit ones are markers).
struct CentralEntry {
  CentralRecord record;
  uint64_t localOffset;  // in the input file, after the prefix correction
  uint64_t compressedSize, uncompressedSize;
};

[[noreturn]] void Refuse(const std::string& why) { throw BuildError("cannot take the ZIP archive: " + why); }

bool Matches(const Bytes& bytes, uint64_t offset, uint32_t signature) {
  return offset + 4 <= bytes.size() && GetU32(&bytes[offset]) == signature;
}

// The ZIP64 field of an extra field: where its data starts and how long it is; nothing when
// there is none.
std::optional<std::pair<size_t, size_t>> FindZip64Field(const Bytes& extra) {
  for (size_t at = 0; at + 4 <= extra.size();) {
    uint16_t id = GetU16(&extra[at]), size = GetU16(&extra[at + 2]);
    if (id == Zip64ExtraId) return std::make_pair(at + 4, std::min<size_t>(size, extra.size() - at - 4));
    at += 4 + size;
  }
  return std::nullopt;
}

// Replaces each marked value (in the format's order) with the next 64-bit value of the
// ZIP64 field; false when the field is missing or too short for them.
bool TakeZip64Values(const Bytes& extra, const std::vector<uint64_t*>& marked) {
  if (marked.empty()) return true;
  auto field = FindZip64Field(extra);
  if (!field || field->second < 8 * marked.size()) return false;
  for (size_t i = 0; i < marked.size(); ++i) *marked[i] = GetU64(&extra[field->first + 8 * i]);
  return true;
}

std::string Quoted(const std::string& name) { return QuotedName(name); }

}  // namespace

DirectoryEnd ReadDirectoryEnd(const Bytes& input, uint64_t endAt) {
  EndRecord end;
  std::memcpy(&end, &input[endAt + 4], sizeof end);
  DirectoryEnd d;
  d.entries = end.totalEntries;
  d.entriesOnDisk = end.entriesOnDisk;
  d.size = end.directorySize;
  d.offset = end.directoryOffset;
  d.thisDisk = end.thisDisk;
  d.directoryDisk = end.directoryDisk;
  d.directoryEnd = endAt;
  if (endAt < Zip64LocatorRecordSize || !Matches(input, endAt - Zip64LocatorRecordSize, Zip64LocatorSignature)) {
    // Info-ZIP's zip -fz writing to a pipe marks the directory's offset (and a count may be
    // marked) without writing the ZIP64 end record: the directory is then found by its size,
    // right in front of the end record, and counted as read. Its size cannot be done without.
    if (end.directorySize == Zip64Marker)
      Refuse("its end record marks ZIP64 values, but no ZIP64 end record locator stands in front of it (damaged)");
    if (end.directoryOffset == Zip64Marker) d.offset = endAt - end.directorySize;
    d.countUnknown = end.totalEntries == Zip64CountMarker;
    return d;
  }
  // The ZIP64 end record stands right in front of its locator (its extensible data, which
  // nobody writes, would lie between them); the locator's offset may be shifted by a prefix.
  uint64_t locatorAt = endAt - Zip64LocatorRecordSize;
  uint64_t at = locatorAt >= Zip64EndRecordSize ? locatorAt - Zip64EndRecordSize : 0;
  uint64_t claimed = GetU64(&input[locatorAt + 8]);
  if (claimed < locatorAt && Matches(input, claimed, Zip64EndSignature)) at = claimed;
  if (at + Zip64EndRecordSize > locatorAt || !Matches(input, at, Zip64EndSignature))
    Refuse("the ZIP64 end record is missing where its locator points (damaged)");
  const uint8_t* r = &input[at];
  if (GetU32(&input[locatorAt + 4]) != 0 || GetU32(&input[locatorAt + 16]) > 1)
    Refuse("it is one part of a split or spanned archive");
  d.thisDisk = GetU32(r + 16);
  d.directoryDisk = GetU32(r + 20);
  d.entriesOnDisk = GetU64(r + 24);
  d.entries = GetU64(r + 32);
  d.size = GetU64(r + 40);
  d.offset = GetU64(r + 48);
  d.directoryEnd = at;
  d.zip64 = true;
  return d;
}

namespace {

std::vector<CentralEntry> ReadCentralDirectory(const Bytes& input, const DirectoryEnd& end, uint64_t& prefix) {
  uint64_t endAt = end.directoryEnd;
  if (end.thisDisk != 0 || end.directoryDisk != 0 || (end.entriesOnDisk != end.entries && !end.countUnknown))
    Refuse("it is one part of a split or spanned archive");
  if (end.size > endAt) Refuse("the central directory is larger than the space before the end record (damaged)");
  uint64_t directoryStart = endAt - end.size;
  if (directoryStart < end.offset)
    Refuse("the central directory does not stand where the end record says (damaged)");
  // Bytes in front of the archive (a self-extractor made elsewhere, say) shift every offset.
  prefix = directoryStart - end.offset;
  // Every entry takes at least a central header, so the count is held against the room first.
  if (!end.countUnknown && end.entries > end.size / CentralRecordSize)
    Refuse("the end record counts " + std::to_string(end.entries) + " entries, more than its central directory holds");

  std::vector<CentralEntry> entries;
  uint64_t at = directoryStart;
  while (at < endAt) {
    if (at + CentralRecordSize > endAt || !Matches(input, at, CentralSignature))
      Refuse("central directory entry " + std::to_string(entries.size() + 1) + " is damaged");
    CentralEntry entry;
    CentralRecord& record = entry.record;
    std::memcpy(&record.header, &input[at + 4], sizeof record.header);
    const CentralHeader& h = record.header;
    uint64_t nameAt = at + CentralRecordSize;
    uint64_t extraAt = nameAt + h.nameLength, commentAt = extraAt + h.extraLength;
    uint64_t next = commentAt + h.commentLength;
    if (next > endAt) Refuse("central directory entry " + std::to_string(entries.size() + 1) + " runs into the end record");
    record.name.assign(reinterpret_cast<const char*>(&input[nameAt]), h.nameLength);
    record.extra.assign(input.begin() + extraAt, input.begin() + commentAt);
    record.comment.assign(input.begin() + commentAt, input.begin() + next);
    entry.uncompressedSize = h.uncompressedSize;
    entry.compressedSize = h.compressedSize;
    uint64_t localOffset = h.localHeaderOffset, disk = h.diskNumberStart;
    std::vector<uint64_t*> marked;
    if (h.uncompressedSize == Zip64Marker) marked.push_back(&entry.uncompressedSize);
    if (h.compressedSize == Zip64Marker) marked.push_back(&entry.compressedSize);
    if (h.localHeaderOffset == Zip64Marker) marked.push_back(&localOffset);
    if (!TakeZip64Values(record.extra, marked))
      Refuse("entry " + Quoted(record.name) + " marks ZIP64 values that its ZIP64 field does not give (damaged)");
    if (h.diskNumberStart == Zip64CountMarker) {
      auto field = FindZip64Field(record.extra);
      if (field && field->second >= 8 * marked.size() + 4) disk = GetU32(&record.extra[field->first + 8 * marked.size()]);
    }
    if (disk != 0) Refuse("entry " + Quoted(record.name) + " lies on another disk");
    // An offset past the input (a ZIP64 one may be near 2^64) is taken as its end, where the
    // checks below find no local header.
    entry.localOffset = prefix + std::min<uint64_t>(localOffset, input.size());
    entries.push_back(std::move(entry));
    at = next;
  }
  if (entries.size() != end.entries && !end.countUnknown)
    Refuse("the end record counts " + std::to_string(end.entries) + " entries, the central directory holds " +
           std::to_string(entries.size()));
  for (size_t i = 1; i < entries.size(); ++i)
    if (entries[i].localOffset <= entries[i - 1].localOffset)
      Refuse("the entries " + Quoted(entries[i - 1].record.name) + " and " + Quoted(entries[i].record.name) +
             " are out of order or share a local header");
  return entries;
}

// What the self-extractor cannot unpack is refused here rather than at the user's machine.
void CheckUnpackable(const CentralHeader& h, const std::string& name, uint64_t compressedSize, uint64_t uncompressedSize) {
  if (h.method == MethodAes)
    Refuse("entry " + Quoted(name) + " uses AES encryption; only the traditional ZIP encryption is supported");
  if (h.method != MethodStored && h.method != MethodDeflated)
    Refuse("entry " + Quoted(name) + " uses compression method " + std::to_string(h.method) +
           "; the self-extractor unpacks only stored and deflated entries");
  if (h.flags & (ZipFlagStrongEncryption | ZipFlagMaskedDirectory))
    Refuse("entry " + Quoted(name) + " uses strong encryption; only the traditional ZIP encryption is supported");
  if (name.size() > MaxNameLength)
    Refuse("entry " + Quoted(name) + " has a name longer than " + std::to_string(MaxNameLength) + " bytes");
  if ((h.flags & ZipFlagEncrypted) && compressedSize < 12)
    Refuse("encrypted entry " + Quoted(name) + " is too short to hold its encryption header (damaged)");
  bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
  if (folder && uncompressedSize != 0)
    Refuse("folder entry " + Quoted(name) + " holds data");
}


}  // namespace

uint64_t FindEndRecord(const Bytes& input) {
  if (input.size() < EndRecordSize) Refuse("it is too short to hold an end of central directory record");
  uint64_t last = input.size() - EndRecordSize;
  uint64_t first = last > MaxCommentLength ? last - MaxCommentLength : 0;
  for (uint64_t at = last + 1; at-- > first;) {
    if (!Matches(input, at, EndSignature)) continue;
    if (at + EndRecordSize + GetRecord<EndRecord>(&input[at + 4]).commentLength <= input.size()) return at;
  }
  Refuse("no end of central directory record was found (damaged or not a ZIP archive)");
}

bool LooksLikeZip(const Bytes& bytes) {
  return Matches(bytes, 0, LocalSignature) || Matches(bytes, 0, EndSignature);
}

NormaliseReport NormaliseArchive(const Bytes& input, ZipRecordWriter& writer) {
  uint64_t endAt = FindEndRecord(input);
  DirectoryEnd end = ReadDirectoryEnd(input, endAt);
  uint64_t prefix = 0;
  std::vector<CentralEntry> entries = ReadCentralDirectory(input, end, prefix);
  uint64_t directoryStart = end.directoryEnd - end.size;

  if (entries.empty()) Refuse("it holds no entries");
  NormaliseReport report;
  report.entries = entries.size();
  uint64_t totalUncompressed = 0;
  for (const CentralEntry& entry : entries) totalUncompressed += entry.uncompressedSize;
  writer.ExpectTotals(entries.size(), totalUncompressed);
  uint64_t expected = prefix;  // where the next record should begin
  report.bytesDropped += prefix;
  for (size_t i = 0; i < entries.size(); ++i) {
    const CentralRecord& central = entries[i].record;
    const CentralHeader& c = central.header;
    const std::string& name = central.name;
    const uint64_t compressedSize = entries[i].compressedSize, uncompressedSize = entries[i].uncompressedSize;
    // Every read of this record stays in front of the next record and of the central directory,
    // whatever the offsets claim.
    uint64_t limit = i + 1 < entries.size() ? std::min(entries[i + 1].localOffset, directoryStart) : directoryStart;
    uint64_t at = entries[i].localOffset;
    if (at < expected) Refuse("entry " + Quoted(name) + " overlaps the entry before it");
    report.bytesDropped += at - expected;

    if (at + LocalRecordSize > limit || !Matches(input, at, LocalSignature))
      Refuse("the local header of entry " + Quoted(name) + " is missing where the central directory points");
    LocalRecord local;
    std::memcpy(&local.header, &input[at + 4], sizeof local.header);
    LocalHeader& h = local.header;
    uint64_t nameAt = at + LocalRecordSize, extraAt = nameAt + h.nameLength;
    uint64_t dataAt = extraAt + h.extraLength;
    if (dataAt > limit || compressedSize > limit - dataAt)
      Refuse("entry " + Quoted(name) + " runs into the next record (entries overlap)");
    uint64_t dataEnd = dataAt + compressedSize;
    local.name.assign(reinterpret_cast<const char*>(&input[nameAt]), h.nameLength);
    local.extra.assign(input.begin() + extraAt, input.begin() + dataAt);

    if (local.name != name) Refuse("the local header of " + Quoted(name) + " names " + Quoted(local.name));
    if (h.method != c.method) Refuse("the local and central headers of " + Quoted(name) + " give different methods");
    if ((h.flags ^ c.flags) & (ZipFlagEncrypted | ZipFlagDescriptor))
      Refuse("the local and central headers of " + Quoted(name) + " disagree on encryption or data descriptor");
    CheckUnpackable(c, name, compressedSize, uncompressedSize);
    // A local ZIP64 field gives both sizes (and 64-bit sizes in the descriptor); a streaming
    // tool may write it with zeros, as it writes the 32-bit fields.
    uint64_t localCompressed = h.compressedSize, localUncompressed = h.uncompressedSize;
    auto zip64Field = FindZip64Field(local.extra);
    bool zip64 = zip64Field.has_value();
    if (zip64) {
      if (zip64Field->second >= 16) {
        localUncompressed = GetU64(&local.extra[zip64Field->first]);
        localCompressed = GetU64(&local.extra[zip64Field->first + 8]);
      } else if (!TakeZip64Values(local.extra,
                                  {&localUncompressed, &localCompressed}) &&
                 (h.compressedSize == Zip64Marker || h.uncompressedSize == Zip64Marker)) {
        Refuse("the local header of " + Quoted(name) + " marks ZIP64 sizes that its ZIP64 field does not give (damaged)");
      }
    } else if (h.compressedSize == Zip64Marker || h.uncompressedSize == Zip64Marker) {
      if (compressedSize != Zip64Marker || uncompressedSize != Zip64Marker)
        Refuse("the local header of " + Quoted(name) + " marks ZIP64 sizes but has no ZIP64 field (damaged)");
    }
    // With bit 3 the local fields were written before the data was known: streaming tools leave
    // zeros there, or (Info-ZIP with a password) the time in the CRC's place. The descriptor
    // behind the data carries the local values then, and is held against the central ones below.
    bool descriptor = (h.flags & ZipFlagDescriptor) != 0;
    bool differs = h.crc != c.crc || localCompressed != compressedSize || localUncompressed != uncompressedSize;
    if (!descriptor && differs)
      Refuse("the local header of " + Quoted(name) + " gives another CRC or size than the central directory");
    if (differs) ++report.headersFilledIn;
    h.crc = c.crc;
    local.uncompressedSize = uncompressedSize;

    uint64_t recordEnd = dataEnd;
    if (descriptor) {
      // The descriptor's sizes take 8 bytes each behind an entry with a local ZIP64 field.
      const uint64_t sizeWidth = zip64 ? 8 : 4, fields = 4 + 2 * sizeWidth;
      auto fieldsAt = [&](uint64_t p) {
        if (p + fields > limit || GetU32(&input[p]) != c.crc) return false;
        uint64_t packed = zip64 ? GetU64(&input[p + 4]) : GetU32(&input[p + 4]);
        uint64_t plain = zip64 ? GetU64(&input[p + 12]) : GetU32(&input[p + 8]);
        return packed == compressedSize && plain == uncompressedSize;
      };
      if (Matches(input, dataEnd, DescriptorSignature) && fieldsAt(dataEnd + 4)) {
        recordEnd += 4 + fields;
      } else if (fieldsAt(dataEnd)) {
        recordEnd += fields;
        ++report.descriptorsWidened;
      } else {
        Refuse("the data descriptor of " + Quoted(name) + " is missing or disagrees with the central directory");
      }
    }
    // Zip tools on Unix (Info-ZIP's among them) store the file system's UTF-8 names as bytes,
    // without flag bit 11. Such a name, not plain ASCII and valid UTF-8, is marked as UTF-8, so
    // that the self-extractor writes it in the ANSI code page rather than byte for byte. The
    // local header follows the central one on that bit.
    CentralRecord taken = central;
    if (!(c.flags & ZipFlagUtf8) && (c.versionMadeBy >> 8) == MadeOnUnix && !IsAscii(name) && IsUtf8(name)) {
      taken.header.flags |= ZipFlagUtf8;
      ++report.namesMarkedUtf8;
    }
    h.flags = uint16_t((h.flags & ~ZipFlagUtf8) | (taken.header.flags & ZipFlagUtf8));
    // The writer gives the records ZIP64 fields again where the sizes need them, and only there.
    writer.AddEntry(local, &input[dataAt], compressedSize, std::move(taken));
    expected = recordEnd;
  }
  report.bytesDropped += directoryStart - expected;
  uint64_t commentAt = endAt + EndRecordSize;
  EndRecord last;
  std::memcpy(&last, &input[endAt + 4], sizeof last);
  report.bytesDropped += input.size() - (commentAt + last.commentLength);
  writer.Finish(Bytes(input.begin() + commentAt, input.begin() + commentAt + last.commentLength));
  return report;
}
