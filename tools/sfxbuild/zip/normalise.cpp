#include "tools/sfxbuild/zip/normalise.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tools/sfxbuild/base/build_error.h"
#include "tools/sfxbuild/zip/entry_names.h"

namespace {

constexpr uint32_t Zip64Marker32 = 0xFFFFFFFF;
constexpr uint16_t Zip64Marker16 = 0xFFFF;
constexpr uint16_t Zip64ExtraId = 0x0001;
constexpr uint8_t Zip64LocatorSignature[4] = {'P', 'K', 6, 7};
constexpr uint32_t Zip64LocatorSize = 20;
constexpr uint32_t MaxCommentLength = 0xFFFF;
constexpr uint16_t ZipFlagStrongEncryption = 0x0040;
constexpr uint16_t ZipFlagMaskedDirectory = 0x2000;
constexpr uint16_t MethodStored = 0, MethodDeflated = 8;
constexpr uint16_t MethodAes = 99;      // AE-1 and AE-2: the real method is in an extra field
constexpr uint16_t MadeOnUnixHost = 3;  // the high byte of "version made by"

// One entry as the central directory gives it, with where its fixed fields sit.
struct CentralEntry {
  CentralRecord record;
  uint64_t localOffset;  // in the input file, after the prefix correction
};

[[noreturn]] void Refuse(const std::string& why) { throw BuildError("cannot take the ZIP archive: " + why); }

bool Matches(const Bytes& bytes, uint64_t offset, const uint8_t (&signature)[4]) {
  return offset + 4 <= bytes.size() && std::memcmp(&bytes[offset], signature, 4) == 0;
}

bool HasZip64Extra(const Bytes& extra) {
  for (size_t at = 0; at + 4 <= extra.size();) {
    uint16_t id = GetU16(&extra[at]), size = GetU16(&extra[at + 2]);
    if (id == Zip64ExtraId) return true;
    at += 4 + size;
  }
  return false;
}

std::string Quoted(const std::string& name) { return QuotedName(name); }

std::vector<CentralEntry> ReadCentralDirectory(const Bytes& input, uint64_t endAt, EndRecord& end, uint64_t& prefix) {
  std::memcpy(&end, &input[endAt + 4], sizeof end);
  if (endAt >= Zip64LocatorSize && Matches(input, endAt - Zip64LocatorSize, Zip64LocatorSignature))
    Refuse("it is a ZIP64 archive, which the self-extractor does not support");
  if (end.totalEntries == Zip64Marker16 || end.entriesOnDisk == Zip64Marker16 ||
      end.directorySize == Zip64Marker32 || end.directoryOffset == Zip64Marker32)
    Refuse("it is a ZIP64 archive, which the self-extractor does not support");
  if (end.thisDisk != 0 || end.directoryDisk != 0 || end.entriesOnDisk != end.totalEntries)
    Refuse("it is one part of a split or spanned archive");
  if (end.directorySize > endAt) Refuse("the central directory is larger than the space before the end record (damaged)");
  uint64_t directoryStart = endAt - end.directorySize;
  if (directoryStart < end.directoryOffset)
    Refuse("the central directory does not stand where the end record says (damaged)");
  // Bytes in front of the archive (a self-extractor made elsewhere, say) shift every offset.
  prefix = directoryStart - end.directoryOffset;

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
    if (h.compressedSize == Zip64Marker32 || h.uncompressedSize == Zip64Marker32 ||
        h.localHeaderOffset == Zip64Marker32 || HasZip64Extra(record.extra))
      Refuse("entry " + Quoted(record.name) + " uses ZIP64 fields, which the self-extractor does not support");
    if (h.diskNumberStart != 0) Refuse("entry " + Quoted(record.name) + " lies on another disk");
    entry.localOffset = prefix + h.localHeaderOffset;
    entries.push_back(std::move(entry));
    at = next;
  }
  if (entries.size() != end.totalEntries)
    Refuse("the end record counts " + std::to_string(end.totalEntries) + " entries, the central directory holds " +
           std::to_string(entries.size()));
  for (size_t i = 1; i < entries.size(); ++i)
    if (entries[i].localOffset <= entries[i - 1].localOffset)
      Refuse("the entries " + Quoted(entries[i - 1].record.name) + " and " + Quoted(entries[i].record.name) +
             " are out of order or share a local header");
  return entries;
}

// What the self-extractor cannot unpack is refused here rather than at the user's machine.
void CheckUnpackable(const CentralHeader& h, const std::string& name) {
  if (h.method == MethodAes)
    Refuse("entry " + Quoted(name) + " uses AES encryption; only the traditional ZIP encryption is supported");
  if (h.method != MethodStored && h.method != MethodDeflated)
    Refuse("entry " + Quoted(name) + " uses compression method " + std::to_string(h.method) +
           "; the self-extractor unpacks only stored and deflated entries");
  if (h.flags & (ZipFlagStrongEncryption | ZipFlagMaskedDirectory))
    Refuse("entry " + Quoted(name) + " uses strong encryption; only the traditional ZIP encryption is supported");
  if (name.size() > MaxNameLength)
    Refuse("entry " + Quoted(name) + " has a name longer than " + std::to_string(MaxNameLength) + " bytes");
  if ((h.flags & ZipFlagEncrypted) && h.compressedSize < 12)
    Refuse("encrypted entry " + Quoted(name) + " is too short to hold its encryption header (damaged)");
  bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
  if (folder && h.uncompressedSize != 0)
    Refuse("folder entry " + Quoted(name) + " holds data");
}


}  // namespace

uint64_t FindEndRecord(const Bytes& input) {
  if (input.size() < EndRecordSize) Refuse("it is too short to hold an end of central directory record");
  uint64_t last = input.size() - EndRecordSize;
  uint64_t first = last > MaxCommentLength ? last - MaxCommentLength : 0;
  for (uint64_t at = last + 1; at-- > first;) {
    if (!Matches(input, at, EndSignature)) continue;
    uint16_t commentLength = GetU16(&input[at + 4 + 16]);
    if (at + EndRecordSize + commentLength <= input.size()) return at;
  }
  Refuse("no end of central directory record was found (damaged or not a ZIP archive)");
}

bool LooksLikeZip(const Bytes& bytes) {
  return Matches(bytes, 0, LocalSignature) || Matches(bytes, 0, EndSignature);
}

NormaliseReport NormaliseArchive(const Bytes& input, ZipRecordWriter& writer) {
  if (input.size() > UINT32_MAX) Refuse("it is larger than 4 GiB");
  uint64_t endAt = FindEndRecord(input);
  EndRecord end;
  uint64_t prefix = 0;
  std::vector<CentralEntry> entries = ReadCentralDirectory(input, endAt, end, prefix);
  uint64_t directoryStart = endAt - end.directorySize;

  if (entries.empty()) Refuse("it holds no entries");
  NormaliseReport report;
  report.entries = entries.size();
  uint64_t totalUncompressed = 0;
  for (const CentralEntry& entry : entries) totalUncompressed += entry.record.header.uncompressedSize;
  writer.ExpectTotals(entries.size(), totalUncompressed);
  uint64_t expected = prefix;  // where the next record should begin
  report.bytesDropped += prefix;
  for (size_t i = 0; i < entries.size(); ++i) {
    const CentralRecord& central = entries[i].record;
    const CentralHeader& c = central.header;
    const std::string& name = central.name;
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
    uint64_t dataAt = extraAt + h.extraLength, dataEnd = dataAt + c.compressedSize;
    if (dataEnd > limit) Refuse("entry " + Quoted(name) + " runs into the next record (entries overlap)");
    local.name.assign(reinterpret_cast<const char*>(&input[nameAt]), h.nameLength);
    local.extra.assign(input.begin() + extraAt, input.begin() + dataAt);

    if (local.name != name) Refuse("the local header of " + Quoted(name) + " names " + Quoted(local.name));
    if (h.method != c.method) Refuse("the local and central headers of " + Quoted(name) + " give different methods");
    if ((h.flags ^ c.flags) & (ZipFlagEncrypted | ZipFlagDescriptor))
      Refuse("the local and central headers of " + Quoted(name) + " disagree on encryption or data descriptor");
    if (HasZip64Extra(local.extra) || h.compressedSize == Zip64Marker32 || h.uncompressedSize == Zip64Marker32)
      Refuse("entry " + Quoted(name) + " uses ZIP64 fields, which the self-extractor does not support");
    CheckUnpackable(c, name);
    // With bit 3 the local fields were written before the data was known: streaming tools leave
    // zeros there, or (Info-ZIP with a password) the time in the CRC's place. The descriptor
    // behind the data carries the local values then, and is held against the central ones below.
    bool descriptor = (h.flags & ZipFlagDescriptor) != 0;
    if (!descriptor &&
        (h.crc != c.crc || h.compressedSize != c.compressedSize || h.uncompressedSize != c.uncompressedSize))
      Refuse("the local header of " + Quoted(name) + " gives another CRC or size than the central directory");
    if (h.crc != c.crc || h.compressedSize != c.compressedSize || h.uncompressedSize != c.uncompressedSize)
      ++report.headersFilledIn;
    h.crc = c.crc;
    h.compressedSize = c.compressedSize;
    h.uncompressedSize = c.uncompressedSize;

    uint64_t recordEnd = dataEnd;
    if (descriptor) {
      auto fieldsAt = [&](uint64_t p) {
        return p + 12 <= limit && GetU32(&input[p]) == c.crc && GetU32(&input[p + 4]) == c.compressedSize &&
               GetU32(&input[p + 8]) == c.uncompressedSize;
      };
      if (Matches(input, dataEnd, DescriptorSignature) && fieldsAt(dataEnd + 4)) {
        recordEnd += DescriptorSize;
      } else if (fieldsAt(dataEnd)) {
        recordEnd += ShortDescriptorSize;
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
    if (!(c.flags & ZipFlagUtf8) && (c.versionMadeBy >> 8) == MadeOnUnixHost && !IsAscii(name) && IsUtf8(name)) {
      taken.header.flags |= ZipFlagUtf8;
      ++report.namesMarkedUtf8;
    }
    h.flags = uint16_t((h.flags & ~ZipFlagUtf8) | (taken.header.flags & ZipFlagUtf8));
    writer.AddEntry(local, &input[dataAt], c.compressedSize, std::move(taken));
    expected = recordEnd;
  }
  report.bytesDropped += directoryStart - expected;
  uint64_t commentAt = endAt + EndRecordSize;
  report.bytesDropped += input.size() - (commentAt + end.commentLength);
  writer.Finish(Bytes(input.begin() + commentAt, input.begin() + commentAt + end.commentLength));
  return report;
}
