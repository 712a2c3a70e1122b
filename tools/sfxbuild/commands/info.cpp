// sfxbuild info: the configuration block, the header strings and the entries of an image.
#include <sys/stat.h>

#include <cstdio>

#include "tools/sfxbuild/base/build_error.h"
#include "tools/sfxbuild/commands/arguments.h"
#include "tools/sfxbuild/commands/commands.h"
#include "tools/sfxbuild/commands/stub_run.h"
#include "tools/sfxbuild/image/config_block.h"
#include "tools/sfxbuild/image/header_strings.h"
#include "tools/sfxbuild/image/parts.h"
#include "tools/sfxbuild/image/pe_image.h"
#include "tools/sfxbuild/image/span_set.h"
#include "tools/sfxbuild/image/stub_resources.h"
#include "tools/sfxbuild/zip/normalise.h"

namespace {

const char InfoHelp[] =
    "usage: sfxbuild info IMAGE.exe\n"
    "       sfxbuild info DISK1 DISK2 ...    (the folders of a spanned set's disks, in order)\n"
    "\n"
    "Prints the configuration block (every field, the option flags by name), the five header\n"
    "strings, the command opened after unzipping and the entries as the self-extractor walks them.\n"
    "For a set it first prints each disk: its label, its segment file, its bytes and the entries\n"
    "whose local header is on it.\n";

// Control characters and bytes above 0x7E as escapes, so that a header text stays on its line.
std::string Printable(const std::string& text) {
  // Each byte is taken as unsigned char, so bytes from 0x80 upward compare as 128 to 255 and fall
  // into the hex escape. For example, a tab becomes \x09, byte 0xE9 becomes \xE9 and a quote
  // becomes \".
  std::string out;
  for (unsigned char c : text) {
    // The newline is tested before the control range so that it reads as \n and not as \x0A.
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c > 0x7E) {
      // The buffer holds the four-character escape and its terminator.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += char(c);
    }
  }
  return out;
}

// Only ZIP methods 0 and 8 are named, and every other value prints as "other".
const char* MethodName(uint16_t method) {
  switch (method) {
    case 0: return "stored";
    case 8: return "deflated";
    default: return "other";
  }
}

void PrintConfig(const ImageConfig& c) {
  // Each field that is zero gets a note saying what zero means for the stub. For example, partSize
  // 0 means one file and completeMark 0 means incomplete.
  std::printf("configuration block at offset %llu\n", (unsigned long long)c.blockOffset);
  std::printf("  storedCrc          0x%08X%s\n", c.storedCrc, c.storedCrc ? "" : " (image check off)");
  std::printf("  archiveStart       %u\n", c.archiveStart);
  std::printf("  headerStart        %u%s\n", c.headerStart, c.headerStart ? "" : " (no header)");
  std::printf("  endRecordOffset    %u%s\n", c.endRecordOffset, c.endRecordOffset ? "" : " (not checked)");
  std::printf("  totalUncompressed  %llu\n", (unsigned long long)c.totalUncompressed);
  std::printf("  partSize           %u%s\n", c.partSize, c.partSize ? "" : " (one file)");
  std::printf("  optionFlags        0x%08X %s\n", c.optionFlags, FlagNames(c.optionFlags).c_str());
  std::printf("  completeMark       0x%04X%s\n", c.completeMark, c.completeMark ? "" : " (incomplete)");
  std::printf("  entryPointRva      0x%08X\n", c.entryPointRva);
}

// The stub's part as Windows and Explorer see it: DEP and ASLR marks, the manifest's processor
// and execution level, the icon's images and the version resource.
void PrintStub(const Bytes& image) {
  // DescribeStub's problem is printed last, after whatever fields it did read.
  StubDescription d = DescribeStub(image);
  std::printf("stub\n");
  std::printf("  dll characteristics 0x%04X %s\n", d.dllCharacteristics, DllCharacteristicNames(d.dllCharacteristics).c_str());
  // The manifest line is left out only when both its processor and its level are empty. If only
  // one is empty, that one shows "(none)".
  if (d.executionLevel.empty() && d.manifestArchitecture.empty())
    std::printf("  manifest           (none)\n");
  else
    std::printf("  manifest           processorArchitecture %s, level %s\n",
                d.manifestArchitecture.empty() ? "(none)" : d.manifestArchitecture.c_str(),
                d.executionLevel.empty() ? "(none)" : d.executionLevel.c_str());
  std::printf("  icon               %zu images\n", d.icons.size());
  for (const IconImage& icon : d.icons)
    std::printf("    %ux%u %u bits, %zu bytes%s\n", icon.width, icon.height, icon.bitCount, icon.data.size(),
                icon.png ? ", PNG" : "");
  // When either the fixed version or the strings are present, both fixed versions print, even if
  // one of them is empty.
  if (d.fixedFileVersion.empty() && d.versionStrings.empty()) {
    std::printf("  version            (none)\n");
  } else {
    std::printf("  version            file %s, product %s\n", d.fixedFileVersion.c_str(), d.fixedProductVersion.c_str());
    for (const auto& text : d.versionStrings)
      std::printf("    %-18s \"%s\"\n", text.first.c_str(), Printable(text.second).c_str());
  }
  if (!d.problem.empty()) std::printf("  problem: %s\n", d.problem.c_str());
}

void PrintHeader(const Bytes& image, const ImageConfig& c) {
  std::printf("header strings\n");
  // A headerStart of zero means the image has no header strings.
  if (c.headerStart == 0) {
    std::printf("  (none)\n");
    return;
  }
  // The header has to lie between headerStart and archiveStart, inside the image. Otherwise
  // archiveStart - headerStart would wrap to a huge unsigned length, or the pointer would run past
  // the bytes.
  if (c.headerStart > c.archiveStart || c.archiveStart > image.size()) {
    std::printf("  (unreadable: headerStart and archiveStart do not enclose a header in the file)\n");
    return;
  }
  HeaderContents texts;
  RunCommandTexts run;
  // DecodeHeader fills texts in HeaderStrings order, so texts[i] pairs with
  // HeaderStrings[i].option. Its problem is printed after whatever it decoded.
  std::string problem = DecodeHeader(&image[c.headerStart], c.archiveStart - c.headerStart, texts, &run);
  for (size_t i = 0; i < texts.size(); ++i)
    std::printf("  %-9s \"%s\"\n", HeaderStrings[i].option, Printable(texts[i]).c_str());
  // The run-args line is printed only when there is a command to go with it.
  if (run.command.empty()) {
    std::printf("  %-9s (none)\n", "run");
  } else {
    std::printf("  %-9s \"%s\"\n", "run", Printable(run.command).c_str());
    std::printf("  %-9s \"%s\"\n", "run-args", Printable(run.parameters).c_str());
  }
  if (!problem.empty()) std::printf("  problem: %s\n", problem.c_str());
}

// The count the central directory gives (its end record's, or the ZIP64 end record's): at the
// offset the configuration block names, else at the last end record in the image (images in
// parts and sets name none); 0 where there is none or it is damaged.
uint64_t CentralEntryCount(const Bytes& image, const ImageConfig& c) {
  try {
    uint64_t at = c.endRecordOffset;
    // The block's offset is used only when a whole end record fits there and starts with the end
    // signature. Otherwise FindEndRecord searches the image, as it does for parts and sets, whose
    // block names 0.
    if (at == 0 || at + EndRecordSize > image.size() || GetU32(&image[at]) != EndSignature) at = FindEndRecord(image);
    DirectoryEnd end = ReadDirectoryEnd(image, at);
    // A count marked unknown reports 0, like a missing record. A BuildError from either read lands
    // in the catch below.
    return end.countUnknown ? 0 : end.entries;
  } catch (const BuildError&) {
    return 0;
  }
}

void PrintEntries(const Bytes& image, const ImageConfig& c, const EntryList& list) {
  // The entries the walk reached are printed beside the count the central directory claims, so a
  // difference between the two shows.
  std::printf("entries: %zu (central directory: %llu)\n", list.entries.size(),
              (unsigned long long)CentralEntryCount(image, c));
  if (!list.entries.empty())
    std::printf("  %-8s %10s %10s  %-8s  %-19s  %-5s %s\n", "method", "size", "packed", "crc", "modified", "flags",
                "name");
  for (const ListedEntry& e : list.entries) {
    const LocalHeader& h = e.header;
    char when[32];
    // These are the ZIP date and time fields. Date bits hold the years since 1980, the month and
    // the day. Time bits hold the hour, the minute and the seconds halved. For example, modTime
    // 25551 prints 12:30:30: 25551>>11 is 12, (25551>>5)&63 is 30, and (25551&31)*2 is 30.
    std::snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (h.modDate >> 9),
                  (h.modDate >> 5) & 15u, h.modDate & 31u, unsigned(h.modTime >> 11), (h.modTime >> 5) & 63u,
                  (h.modTime & 31u) * 2);
    std::string flags;
    // The flag column is three characters: E for encrypted, D for a data descriptor, 6 for sizes
    // from a ZIP64 field, and '-' where a flag is absent.
    flags += (h.flags & ZipFlagEncrypted) ? 'E' : '-';
    flags += (h.flags & ZipFlagDescriptor) ? 'D' : '-';
    flags += e.zip64 ? '6' : '-';
    std::printf("  %-8s %10llu %10llu  %08X  %s  %-5s %s\n", MethodName(h.method),
                (unsigned long long)e.unpackedSize, (unsigned long long)e.packedSize, h.crc, when, flags.c_str(),
                Printable(e.name).c_str());
  }
  if (!list.problem.empty()) std::printf("  problem: %s\n", list.problem.c_str());
}

void PrintSet(const std::string& program, const std::vector<SetDisk>& disks, const Bytes& image,
              const EntryList& list) {
  std::optional<ImageConfig> config = ReadImageConfig(image);
  // Without a readable block, the set's segments are reported as .zip.
  bool exe = config && (config->optionFlags & SFX_EXE_SEGMENTS);
  std::printf("set: %s, %zu disks, %s segments\n", program.c_str(), disks.size(), exe ? ".exe" : ".zip");
  std::vector<size_t> starting(disks.size());
  // Disks are numbered from 1. An entry whose disk lies outside 1 to disks.size() is not counted,
  // so starting is never indexed past its end.
  for (const ListedEntry& e : list.entries)
    if (e.disk >= 1 && size_t(e.disk) <= disks.size()) ++starting[size_t(e.disk - 1)];
  std::printf("  %-5s %-12s %-14s %10s %8s\n", "disk", "label", "segment", "bytes", "entries");
  for (size_t d = 0; d < disks.size(); ++d)
    std::printf("  %-5zu %-12s %-14s %10llu %8zu\n", d + 1,
                disks[d].label.empty() ? "(none)" : disks[d].label.c_str(), disks[d].segment.c_str(),
                (unsigned long long)disks[d].bytes, starting[d]);
}

// Everything but the set's disks; entries: the walk's list, or none to walk the image itself.
void ShowImage(const std::string& path, const Bytes& image, bool onDisk, const EntryList* entries) {
  std::optional<ImageConfig> config = ReadImageConfig(image);
  if (!config) throw BuildError("'" + path + "' holds no configuration block (its marker was not found)");
  std::printf("%s: %zu bytes\n", path.c_str(), image.size());
  std::printf("architecture: %s\n", DescribeArchitecture(image).c_str());
  PrintConfig(*config);
  PrintStub(image);
  PrintHeader(image, *config);
  // An archiveStart of zero or past the end leaves the walk nothing to read, so the entries are
  // not listed.
  if (config->archiveStart == 0 || config->archiveStart >= image.size()) {
    std::printf("entries: archiveStart lies outside the file\n");
    return;
  }
  // A list that is given is printed as it is. Otherwise the image is walked here, and the
  // temporary list lives until PrintEntries returns.
  PrintEntries(image, *config, entries ? *entries : ListEntries(path, image, onDisk));
}

}  // namespace

int RunInfo(const std::vector<std::string>& args) {
  // "help" is the only option.
  ParsedArguments parsed = ParseArguments(args, {}, {"help"});
  if (parsed.Has("help")) {
    std::fputs(InfoHelp, stdout);
    return 0;
  }
  struct stat info;
  // When the first operand is a directory, the call switches to set mode and every operand is
  // taken as a disk folder, in order.
  if (!parsed.operands.empty() && stat(parsed.operands[0].c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::string program;
    std::vector<SetDisk> disks;
    Bytes image = JoinSpannedSet(parsed.operands, program, &disks);
    std::optional<ImageConfig> config = ReadImageConfig(image);
    EntryList list;
    // The set is walked only when the joined image has a block and its archiveStart lies inside
    // it. Otherwise the list stays empty and every disk shows 0 entries.
    if (config && config->archiveStart < image.size()) list = ListSetEntries(parsed.operands, program, image, disks);
    PrintSet(program, disks, image, list);
    // onDisk is false because the joined bytes carry the program's name but are not a file at that
    // path. Without a block, ShowImage throws here, after the disks have printed.
    ShowImage(program, image, false, &list);
    return 0;
  }
  if (parsed.operands.size() != 1) throw UsageError("info needs exactly one IMAGE.exe, or the folders of a set's disks");
  const std::string& path = parsed.operands[0];
  Bytes image = ReadWholeFile(path, LargestImageFile, "a self-extractor");
  // The parts are joined only when a block is found. An image without one goes on unchanged, and
  // ShowImage reports it.
  if (std::optional<ImageConfig> config = ReadImageConfig(image)) image = JoinParts(path, std::move(image), config->partSize);
  ShowInfo(path, image, true);
  return 0;
}

// Other commands call this to show an image. Passing no list makes ShowImage walk the image
// itself.
void ShowInfo(const std::string& path, const Bytes& image, bool onDisk) { ShowImage(path, image, onDisk, nullptr); }
