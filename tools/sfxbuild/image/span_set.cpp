/*
 * Divides a spanned self-extractor's archive over fixed-size disks and joins such a set back into
 * one image. WriteSpannedSet lays the archive out as one stream and marks ranges that a cut may
 * not fall inside. It then picks each disk's end by moving back out of those ranges. Next it
 * rewrites the central headers and the end record with disk numbers and on-disk offsets, and
 * writes one folder per disk. ProgramOnDisk1 trims the program written to disk 1, and
 * JoinSpannedSet reads the folders in order, checks their labels and concatenates the segments.
 */
#include "tools/sfxbuild/image/span_set.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "archive/volume_set.h"
#include "archive/zip_records.h"
#include "tools/sfxbuild/base/build_error.h"
#include "tools/sfxbuild/base/output_file.h"
#include "tools/sfxbuild/image/config_block.h"
#include "tools/sfxbuild/image/image_check.h"
#include "tools/sfxbuild/image/pe_image.h"

namespace {

bool SameText(std::string a, std::string b) {
  for (char& c : a) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : b) c = char(std::tolower(static_cast<unsigned char>(c)));
  return a == b;
}

// The program's name with ".zip" in place of its extension, in the case of its extension.
std::string ZipSegmentName(const std::string& program) {
  // Example: SETUP.EXE gives SETUP.ZIP and setup.Exe gives setup.ZIP, because any upper-case
  // letter in the extension selects the upper-case suffix.
  size_t dot = program.rfind('.');
  std::string ext = program.substr(dot + 1);
  bool upper = std::any_of(ext.begin(), ext.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
  return program.substr(0, dot) + (upper ? ".ZIP" : ".zip");
}

void MakeFolder(const std::string& path) {
  // An existing folder is accepted, so writing a set into folders that already exist does not fail
  // here.
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) throw BuildError("cannot create the folder '" + path + "'");
}

// Cut points inside these ranges (a < cut < b) would split something the self-extractor reads
// whole from one disk.
struct Ranges {
  std::vector<std::pair<uint64_t, uint64_t>> list;
  void Add(uint64_t a, uint64_t b) {
    // A range one byte long or empty is skipped, because no cut can lie strictly inside it.
    if (b > a + 1) list.push_back({a, b});
  }
  // The start of a range that holds cut inside it, or nothing.
  std::optional<uint64_t> Holding(uint64_t cut) const {
    // The first matching range in insertion order is returned, and callers repeat the query until
    // no range holds the cut.
    for (const auto& r : list)
      if (r.first < cut && cut < r.second) return r.first;
    return std::nullopt;
  }
};

// The self-extractor on disk 1: its `_torvex_` section ends with the bytes the file holds
// (padded to the file alignment when pad), the end record is not looked for (endRecordOffset 0),
// and the image CRC is made again over the result.
Bytes ProgramOnDisk1(Bytes program, uint64_t dataEnd, bool pad, const ImageConfig& c) {
  // The section table as it was built; the file may now end inside the last section.
  const PeHeaders pe = *PeHeaders::Of(program);
  const uint64_t align = pe.FileAlignment();
  const std::vector<PeSection> sections = pe.Sections();
  for (uint32_t i = 0; i < sections.size(); ++i) {
    if (sections[i].name != std::string(SectionName, strnlen(SectionName, 8))) continue;
    uint64_t rawPointer = sections[i].rawPointer;
    uint64_t raw = dataEnd - rawPointer;
    // Example: raw pointer 0x2000, dataEnd 0x2A10 and alignment 0x200 give raw 0xA10. With pad
    // this becomes 0xC00 and the file grows to 0x2C00. Without pad it becomes 0xA00, leaving 0x10
    // bytes past the declared raw data.
    raw = pad ? AlignUp(raw, align) : raw / align * align;
    PutU32(&program[pe.SectionEntryOffset(i) + SectionField::SizeOfRawData], uint32_t(raw));
    if (pad) program.resize(rawPointer + raw, 0);
  }
  uint8_t* config = &program[c.blockOffset];
  PutU32(config + SfxLayout::EndRecordOffset, 0);
  // A stored CRC of 0 is left as it is; otherwise it is recomputed after the edits above, so it
  // covers the bytes as written.
  if (c.storedCrc != 0)
    PutU32(config + SfxLayout::StoredCrc,
           ProtectedRangeCrc(program, c.blockOffset, c.archiveStart, (c.optionFlags & SFX_CRC_AFTER_HEADERS) != 0));
  return program;
}

}  // namespace

std::string DiskLabel(int n) {
  char text[32];
  // Example: n = 7 gives the label prefix, a space and 007.
  std::snprintf(text, sizeof text, "%s %03d", VolumeSet::LabelPrefix, n);
  return text;
}

SpanResult WriteSpannedSet(const Bytes& image, uint64_t diskSize, const std::string& dir, const std::string& program) {
  std::optional<ImageConfig> c = ReadImageConfig(image);
  if (!c || !(c->optionFlags & SFX_SPANNED)) throw BuildError("the image is not marked spanned");
  const bool exe = (c->optionFlags & SFX_EXE_SEGMENTS) != 0;
  const uint64_t archiveStart = c->archiveStart;
  const uint64_t endRecord = uint64_t(uint32_t(c->endRecordOffset));
  if (endRecord + EndRecordSize > image.size()) throw BuildError("the image's end record lies outside it");
  const EndRecord end = GetRecord<EndRecord>(&image[endRecord + 4]);
  // The archive ends after the end record and its comment; any image bytes after that are not part
  // of the set.
  const uint64_t archiveEnd = endRecord + EndRecordSize + end.commentLength;

  // The archive as one stream: with ".EXE" segments the program file's bytes up to the end of
  // the archive; with ".ZIP" segments the spanning signature and the archive.
  Bytes stream;
  uint64_t shift = 0;  // stream position = file offset - shift
  if (exe) {
    stream.assign(image.begin(), image.begin() + archiveEnd);
  } else {
    stream.resize(4);
    PutU32(stream.data(), DescriptorSignature);
    stream.insert(stream.end(), image.begin() + archiveStart, image.begin() + archiveEnd);
    // Example: archiveStart 0x9000 gives shift 0x8FFC, so the archive's first byte lands at stream
    // position 4, right behind the signature.
    shift = archiveStart - 4;
  }
  auto at = [&](uint64_t fileOffset) { return fileOffset - shift; };

  Ranges ranges, together;
  // The program (with .EXE segments) or the 4-byte signature must lie whole on disk 1.
  ranges.Add(0, exe ? archiveStart : 4);
  const uint16_t count = end.totalEntries;
  const uint64_t directory = end.directoryOffset;
  std::vector<uint64_t> centrals;  // stream positions of the central headers
  uint64_t p = directory;
  for (uint16_t i = 0; i < count; ++i) {
    if (p + CentralRecordSize > endRecord) throw BuildError("the image's central directory is cut off");
    const CentralHeader h = GetRecord<CentralHeader>(&image[p + 4]);
    uint64_t local = h.localHeaderOffset;
    if (local + LocalRecordSize > directory) throw BuildError("a local header lies outside the archive");
    const LocalHeader l = GetRecord<LocalHeader>(&image[local + 4]);
    uint16_t flags = h.flags;
    uint64_t body = local + LocalRecordSize + l.nameLength + l.extraLength;
    uint64_t dataEnd = body + h.compressedSize;
    // A local header with its name, its extra field and, when the entry is encrypted, the
    // encryption header may not be split.
    ranges.Add(at(local), at(body + ((flags & ZipFlagEncrypted) ? EncryptionHeaderSize : 0)));
    // A folder's data (two bytes of an empty deflate stream from streaming writers) stays with
    // its header where the disk has room for both.
    const uint16_t nameLength = h.nameLength;
    if (nameLength > 0 && p + CentralRecordSize + nameLength <= endRecord) {
      const char last = char(image[p + CentralRecordSize + nameLength - 1]);
      if ((last == '/' || last == '\\') && dataEnd > body) together.Add(at(local), at(dataEnd));
    }
    // Starting one byte before the descriptor forbids a cut at dataEnd itself, so at least the
    // last data byte stays on the descriptor's disk.
    if (flags & ZipFlagDescriptor) ranges.Add(at(dataEnd) - 1, at(dataEnd + DescriptorSize));
    // Of each central header, only its signature is kept whole.
    ranges.Add(at(p), at(p + 4));
    centrals.push_back(at(p));
    p += CentralRecordSize + h.nameLength + h.extraLength + h.commentLength;
  }
  ranges.Add(at(endRecord), at(archiveEnd));

  std::vector<uint64_t> starts;
  for (uint64_t pos = 0; pos < stream.size();) {
    uint64_t cut = pos + diskSize;
    if (cut >= stream.size()) {
      cut = stream.size();
    } else {
      // whole also moves back out of together ranges and is used when it still leaves bytes on
      // this disk; otherwise the folder pairing is given up. Example: diskSize 1000 with a local
      // record over (990, 1046) moves the cut to 990.
      uint64_t whole = cut;
      for (;;) {
        if (auto a = ranges.Holding(whole)) whole = *a;
        else if (auto b = together.Holding(whole)) whole = *b;
        else break;
      }
      while (auto a = ranges.Holding(cut)) cut = *a;
      if (whole > pos) cut = whole;
      // A cut at or before pos means that a protected range starting at pos is longer than a whole
      // disk.
      if (cut <= pos)
        throw BuildError(pos == 0 && exe ? "the self-extractor itself (" + std::to_string(archiveStart) +
                                               " bytes) and the first record do not fit on a disk of " +
                                               std::to_string(diskSize) + " bytes"
                                         : "a record at archive byte " + std::to_string(pos) +
                                               " does not fit on a disk of " + std::to_string(diskSize) + " bytes");
    }
    starts.push_back(pos);
    pos = cut;
  }
  // Labels carry three digits, so a set is limited to 999 disks.
  if (starts.size() > 999) throw BuildError("the set would take " + std::to_string(starts.size()) + " disks, more than 999");
  // Example: starts 0, 990 and 1980 put stream position 1000 on disk index 1, at offset 10 within
  // that disk.
  auto diskOf = [&](uint64_t pos) { return size_t(std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin() - 1); };
  auto within = [&](uint64_t pos) { return uint32_t(pos - starts[diskOf(pos)]); };

  // Disk numbers and offsets on their disks, counted from 0 as the ZIP records count them.
  uint16_t onLast = 0;
  const size_t last = starts.size() - 1;
  for (uint64_t central : centrals) {
    CentralHeader h = GetRecord<CentralHeader>(&stream[central + 4]);
    uint64_t local = at(h.localHeaderOffset);
    h.diskNumberStart = uint16_t(diskOf(local));
    h.localHeaderOffset = within(local);
    PutRecord(&stream[central + 4], h);
    // entriesOnDisk counts the central headers whose start lies on the last disk.
    if (diskOf(central) == last) ++onLast;
  }
  EndRecord setEnd = end;
  // With no entries, the directory position is taken to be the end record's own position.
  uint64_t dirPos = count ? at(directory) : at(endRecord);
  setEnd.thisDisk = uint16_t(last);
  setEnd.directoryDisk = uint16_t(diskOf(dirPos));
  setEnd.entriesOnDisk = onLast;
  setEnd.directoryOffset = within(dirPos);
  PutRecord(&stream[at(endRecord) + 4], setEnd);

  SpanResult result;
  result.programName = program;
  MakeFolder(dir);
  for (size_t d = 0; d < starts.size(); ++d) {
    uint64_t from = starts[d], to = d == last ? stream.size() : starts[d + 1];
    std::string folder = dir + "/disk" + std::to_string(d + 1);
    MakeFolder(folder);
    Bytes segment(stream.begin() + from, stream.begin() + to);
    // With .EXE segments, disk 1's file is the program plus the start of the archive, and its
    // section is trimmed to end at `to`; with shift 0, `to` equals the file offset there.
    if (exe && d == 0) {
      WriteWholeFile(folder + "/" + program, ProgramOnDisk1(std::move(segment), to, false, *c), true);
    } else {
      if (d == 0) {
        // With .ZIP segments, disk 1 also holds the bare program, padded to the file alignment,
        // beside its .ZIP segment.
        Bytes self(image.begin(), image.begin() + archiveStart);
        WriteWholeFile(folder + "/" + program, ProgramOnDisk1(std::move(self), archiveStart, true, *c), true);
      }
      WriteWholeFile(folder + "/" + (exe ? program : ZipSegmentName(program)), segment, false);
    }
    std::string label = DiskLabel(int(d + 1));
    WriteWholeFile(folder + "/" + DiskLabelFile, Bytes(label.begin(), label.end()), false);
    result.segmentSizes.push_back(to - from);
  }
  return result;
}

Bytes JoinSpannedSet(const std::vector<std::string>& folders, std::string& programName, std::vector<SetDisk>* disks) {
  programName.clear();
  // A folder that cannot be opened leaves programName empty, and the check just below then fails.
  if (DIR* d = opendir(folders[0].c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && SameText(name.substr(name.size() - 4), ".exe")) {
        if (!programName.empty()) throw BuildError("disk 1 holds more than one .exe file: '" + programName + "' and '" + name + "'");
        programName = name;
      }
    }
    closedir(d);
  }
  if (programName.empty()) throw BuildError("no self-extractor (.exe) on disk 1 ('" + folders[0] + "')");
  Bytes program = ReadWholeFile(folders[0] + "/" + programName);
  std::optional<ImageConfig> c = ReadImageConfig(program);
  if (!c) throw BuildError("'" + programName + "' holds no configuration block");
  if (!(c->optionFlags & SFX_SPANNED)) throw BuildError("'" + programName + "' is not marked spanned (SFX_SPANNED)");
  const bool exe = (c->optionFlags & SFX_EXE_SEGMENTS) != 0;
  // With .ZIP segments, the padding added to the program on disk 1 is cut back to archiveStart.
  // The first segment, which starts with the signature, then joins directly behind it.
  if (!exe && c->archiveStart <= program.size()) program.resize(c->archiveStart);
  for (size_t i = 0; i < folders.size(); ++i) {
    std::string labelPath = folders[i] + "/" + DiskLabelFile;
    std::string text;
    struct stat info;
    // A disk without a label file is accepted and is reported with an empty label.
    if (stat(labelPath.c_str(), &info) == 0) {
      Bytes label = ReadWholeFile(labelPath);
      text.assign(label.begin(), label.end());
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      // Trailing CR and LF characters have been stripped before this comparison.
      if (text != DiskLabel(int(i + 1)))
        throw BuildError("disk " + std::to_string(i + 1) + " ('" + folders[i] + "') is labelled '" + text + "', not '" +
                         DiskLabel(int(i + 1)) + "'");
    }
    std::string segmentName = exe ? programName : ZipSegmentName(programName);
    uint64_t bytes = program.size();
    // With .EXE segments, disk 1's segment is the program already read, so bytes is its size and
    // nothing is appended.
    if (!exe || i > 0) {
      Bytes segment = ReadWholeFile(folders[i] + "/" + segmentName);
      bytes = segment.size();
      program.insert(program.end(), segment.begin(), segment.end());
    }
    if (disks) disks->push_back({text, segmentName, bytes, program.size()});
  }
  return program;
}
