// sfxbuild verify: the checks the stub makes at start-up, then every entry's CRC.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/sfxbuild/base/build_error.h"
#include "tools/sfxbuild/base/progress_line.h"
#include "tools/sfxbuild/commands/arguments.h"
#include "tools/sfxbuild/commands/commands.h"
#include "tools/sfxbuild/commands/entry_check.h"
#include "tools/sfxbuild/commands/stub_run.h"
#include "tools/sfxbuild/image/config_block.h"
#include "tools/sfxbuild/image/header_strings.h"
#include "tools/sfxbuild/image/image_check.h"
#include "tools/sfxbuild/image/parts.h"
#include "tools/sfxbuild/image/pe_image.h"
#include "tools/sfxbuild/image/span_set.h"
#include "tools/sfxbuild/zip/entry_names.h"

namespace {

// Printed as is for --help. RunVerify returns ExitNotChecked when VerifyImage reports any entry
// unchecked and 0 otherwise, while every failed check leaves as a thrown CheckFailed.
const char VerifyHelp[] =
    "usage: sfxbuild verify IMAGE.exe [--password PASSWORD | --password-file FILE] [--quiet]\n"
    "       sfxbuild verify DISK1 DISK2... [--password PASSWORD | --password-file FILE] [--quiet]\n"
    "\n"
    "Runs the checks the self-extractor makes when it starts (the CRC of the protected range,\n"
    "the entry point, the end record, the completeness mark), the place of a signature, the\n"
    "bounds of the header strings,\n"
    "and, walking the records as it does, its rules for entry names, the password flag, and\n"
    "every entry's data through its own decoder and CRC. A spanned image is not 'ok' alone: give\n"
    "the folders of its disks instead, in order (the self-extractor is the .exe on the first),\n"
    "and the self-extractor's own run reads them disk by disk, each disk's label in its\n"
    ".windows-label, unzipping into a scratch folder that is removed afterwards.\n"
    "Encrypted entries are checked only with a password.\n"
    "On a terminal a progress line shows the entries checked, unless --quiet.\n"
    "Exit code 0 when everything holds and every entry was checked, 1 with the reason when a\n"
    "check fails, 3 when nothing failed but some entries could not be checked (encrypted ones\n"
    "without a password).\n";

// A failed check: one line naming what was checked and why it failed.
struct CheckFailed : BuildError {
  // The check's name and the reason become one line, e.g. "verify: entry point:
  // AddressOfEntryPoint is 0x00001000, entryPointRva is 0x00002000".
  CheckFailed(const std::string& check, const std::string& why) : BuildError("verify: " + check + ": " + why) {}
};

// The name gets a colon and is padded to 12 columns, and an empty detail drops the comma:
// Passed("header", "none") prints "header:      ok, none", and Passed("complete", "") prints
// "complete:    ok".
void Passed(const std::string& check, const std::string& detail) {
  std::printf("%-12s ok%s%s\n", (check + ":").c_str(), detail.empty() ? "" : ", ", detail.c_str());
}

// Eight upper-case digits, zero-padded: 255 gives "0x000000FF"; the ten characters and the
// terminator fit the 16-byte buffer.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// The stub's image check: the first marker within [0, archiveStart) is the block; the CRC runs
// from 0 (or behind the PE headers) to archiveStart with the stored CRC counted as zero.
void CheckImage(const Bytes& image, const ImageConfig& c) {
  const char* check = "image check";
  // A stored CRC of zero turns the check off, so no bound or marker is looked at either.
  if (c.storedCrc == 0) {
    std::printf("%-12s off (storedCrc is 0)\n", "image check:");
    return;
  }
  if (c.archiveStart == 0 || c.archiveStart > image.size())
    throw CheckFailed(check, "archiveStart " + std::to_string(c.archiveStart) + " lies outside the file");
  // The search stops at archiveStart, so marker-like bytes inside the archive data are never taken
  // for the block.
  uint64_t block = FindMarker(image, c.archiveStart);
  if (block == NoMarker) throw CheckFailed(check, "no marker before archiveStart");
  // The stored CRC field must lie wholly before archiveStart, because it is counted as zero inside
  // the protected range.
  if (block + SfxLayout::StoredCrc + 4 > c.archiveStart)
    throw CheckFailed(check, "the configuration block runs into the archive");
  bool afterHeaders = (c.optionFlags & SFX_CRC_AFTER_HEADERS) != 0;
  // Starting behind the PE headers means reading the 64-byte DOS header to find them, so a shorter
  // file is refused first.
  if (afterHeaders && image.size() < 64) throw CheckFailed(check, "the DOS header is cut off");
  uint64_t start = ProtectedRangeStart(image, afterHeaders);
  if (start >= c.archiveStart) throw CheckFailed(check, "the protected range is empty");
  uint32_t crc = ProtectedRangeCrc(image, block, c.archiveStart, afterHeaders);
  // The range is written inclusively: start 0 and archiveStart 4096 read "bytes 0..4095".
  std::string range = "bytes " + std::to_string(start) + ".." + std::to_string(c.archiveStart - 1);
  if (crc != c.storedCrc)
    throw CheckFailed(check, "CRC-32 of " + range + " is " + Hex(crc) + ", storedCrc is " + Hex(c.storedCrc));
  Passed("image check", "CRC-32 " + Hex(crc) + " over " + range);
}

// A signer (Authenticode) appends the signature behind everything else and writes its place
// (the certificate table, data directory 4, a file offset) and a new CheckSum into the PE
// headers. The signature itself is not checked here; its place is: behind the last section's
// raw data, to the end of the file, and a WIN_CERTIFICATE of PKCS#7 signed data.
void CheckSignature(const Bytes& image, const ImageConfig& c) {
  const char* check = "signature";
  std::optional<PeHeaders> pe = PeHeaders::Of(image);
  // Without PE headers there is nothing to look at here; CheckEntryPoint, which runs later, throws
  // for it.
  if (!pe) return;  // the entry point check says so
  uint32_t at = pe->DirectoryAddress(PeLayout::CertificateDirectory);
  uint32_t size = pe->DirectorySize(PeLayout::CertificateDirectory);
  // A zero address and size in the certificate directory mean the image is unsigned, which is not
  // a failure.
  if (at == 0 && size == 0) {
    std::printf("%-12s none\n", "signature:");
    return;
  }
  // The end of the raw data is the largest rawPointer + rawSize over all sections, not the last
  // section's in table order.
  uint64_t sectionsEnd = 0;
  for (const PeSection& section : pe->Sections())
    sectionsEnd = std::max<uint64_t>(sectionsEnd, uint64_t(section.rawPointer) + section.rawSize);
  // The table must start at or behind the sections' end, end exactly at the file's end and start
  // on an 8-byte boundary: 4096 bytes at offset 102400 in a 106496-byte file pass.
  if (at < sectionsEnd || uint64_t(at) + size != image.size() || at % 8 != 0)
    throw CheckFailed(check, "the certificate table (" + std::to_string(size) + " bytes at offset " + std::to_string(at) +
                                 ") does not fill the end of the file behind the last section");
  // Reading the 8-byte WIN_CERTIFICATE head (length, revision, type) stays inside the file only
  // because size >= 8 is tested first and the table ends at the file's end. The stated length may
  // not exceed the table.
  if (size < 8 || GetU32(&image[at]) > size || GetU16(&image[at + 4]) != PeLayout::CertificateRevision2 ||
      GetU16(&image[at + 6]) != PeLayout::CertificatePkcsSignedData)
    throw CheckFailed(check, "the certificate table holds no PKCS#7 signature (WIN_CERTIFICATE revision 2, type 2)");
  // Signing rewrites the CheckSum and the certificate directory in the PE headers, so a CRC that
  // covers them would no longer match. This applies only while the image check is on.
  if (c.storedCrc != 0 && !(c.optionFlags & SFX_CRC_AFTER_HEADERS))
    throw CheckFailed(check, "the image is signed, but its check covers the PE headers, which signing changes; "
                             "build it without --crc-over-headers");
  Passed(check, std::to_string(size) + " bytes at offset " + std::to_string(at) +
                    " behind the archive (its digest is not checked here)");
}

void CheckEntryPoint(const Bytes& image, const ImageConfig& c) {
  std::optional<PeHeaders> pe = PeHeaders::Of(image);
  if (!pe) throw CheckFailed("entry point", "the PE headers are cut off");
  uint32_t entry = pe->EntryPoint();
  // The configuration block records the entry point it expects, and any rewrite of
  // AddressOfEntryPoint shows up as a mismatch.
  if (entry != c.entryPointRva)
    throw CheckFailed("entry point", "AddressOfEntryPoint is " + Hex(entry) + ", entryPointRva is " + Hex(c.entryPointRva));
  Passed("entry point", Hex(entry));
}

void CheckEndRecord(const Bytes& image, const ImageConfig& c) {
  // A spanned image's end record is not looked for in these bytes, and an offset of zero likewise
  // leaves the record unchecked, not failed.
  if (c.optionFlags & SFX_SPANNED) {
    std::printf("%-12s not checked (spanned)\n", "end record:");
    return;
  }
  if (c.endRecordOffset == 0) {
    std::printf("%-12s not checked (endRecordOffset is 0)\n", "end record:");
    return;
  }
  // The four bytes of the ZIP end of central directory signature.
  static const uint8_t signature[4] = {'P', 'K', 5, 6};
  // The bounds test comes before memcmp, so an offset near the end of the file is reported, not
  // read past.
  if (uint64_t(c.endRecordOffset) + 4 > image.size() ||
      std::memcmp(&image[uint64_t(c.endRecordOffset)], signature, 4) != 0)
    throw CheckFailed("end record", "no end of central directory record at offset " + std::to_string(c.endRecordOffset));
  Passed("end record", "offset " + std::to_string(c.endRecordOffset));
}

void CheckHeader(const Bytes& image, const ImageConfig& c) {
  // A headerStart of zero means the image carries no header strings.
  if (c.headerStart == 0) {
    Passed("header", "none");
    return;
  }
  // The header occupies [headerStart, archiveStart) and DecodeHeader is given that length. Equal
  // values give an empty header and are not refused here.
  if (c.headerStart > c.archiveStart || c.archiveStart > image.size())
    throw CheckFailed("header", "headerStart and archiveStart do not enclose a header in the file");
  HeaderContents texts;
  std::string problem = DecodeHeader(&image[c.headerStart], c.archiveStart - c.headerStart, texts);
  if (!problem.empty()) throw CheckFailed("header", problem);
  Passed("header", std::to_string(c.archiveStart - c.headerStart) + " bytes");
}

// What the self-extractor does with the option flags, for the ones verify cannot follow.
void CheckFlags(const ImageConfig& c, bool diskSet) {
  // Without the disk folders, a spanned image cannot be followed, so it fails instead of passing
  // unchecked.
  if ((c.optionFlags & SFX_SPANNED) && !diskSet)
    throw CheckFailed("spanned", "SFX_SPANNED is set: the self-extractor asks for disk 1 of a set of removable disks "
                                 "labelled PKBACK# and reads the archive from there, which verify cannot check");
  // Bits outside this set are only noted, never failed.
  constexpr uint32_t known = SFX_OVERWRITE | SFX_CAPTION | SFX_PASSWORD | SFX_AUTO | SFX_CRC_AFTER_HEADERS |
                             SFX_SPANNED | SFX_EXE_SEGMENTS | SFX_INSTALL_VERB | SFX_SETUP_TITLE | SFX_ASK |
                             SFX_ASK_OKCANCEL | SFX_SILENT | SFX_SKIP_EXISTING | SFX_TEMP_FOLDER | SFX_WAIT |
                             SFX_KEEP;
  if (c.optionFlags & ~known)
    std::printf("note: option bits %s are not read by the self-extractor\n", Hex(c.optionFlags & ~known).c_str());
  if ((c.optionFlags & SFX_EXE_SEGMENTS) && !(c.optionFlags & SFX_SPANNED))
    std::printf("note: SFX_EXE_SEGMENTS has no effect without SFX_SPANNED\n");
}

// Returns the number of entries that could not be checked.
size_t CheckEntries(const std::string& path, const Bytes& image, bool onDisk, const ImageConfig& c,
                    const std::optional<std::string>& password, ProgressLine& progress) {
  // Unlike CheckImage, archiveStart equal to the file size is refused here: the archive must hold
  // at least one byte.
  if (c.archiveStart == 0 || c.archiveStart >= image.size())
    throw CheckFailed("entries", "archiveStart lies outside the file");
  // The records first, as the self-extractor walks them, so that damage anywhere in them is
  // said before any entry is unpacked; and the totals for the progress line.
  EntryList list = ListEntries(path, image, onDisk);
  // Damage anywhere in the records fails here, before any entry's data is decoded.
  if (!list.problem.empty()) throw CheckFailed("entries", list.problem);
  uint64_t totalBytes = 0;
  // The totals come from the listed sizes, so the progress line knows both the entry count and the
  // bytes to expect before checking starts.
  for (const ListedEntry& entry : list.entries) totalBytes += entry.unpackedSize;
  progress.SetTotals(list.entries.size(), totalBytes);
  EntriesChecked result = CheckImageEntries(path, image, onDisk, password, progress);
  // A failed entry leaves as an exception, so Finish is reached only when every checked entry
  // held.
  if (!result.failedCheck.empty()) throw CheckFailed(result.failedCheck, result.why);
  progress.Finish();
  // Any skipped entry changes the line to a count of unchecked files, and the count returned makes
  // RunVerify exit with ExitNotChecked.
  if (result.skipped == 0) {
    Passed("entries",
           std::to_string(result.checked) + " files checked, " + std::to_string(result.folders) + " folders");
  } else {
    std::printf("%-12s %zu files checked, %zu folders, %zu files NOT checked\n", "entries:", result.checked,
                result.folders, result.skipped);
  }
  return result.skipped;
}

// A set: the self-extractor's own run over its disks.
size_t CheckSetEntries(const SetToCheck& set, const Bytes& image, const std::optional<std::string>& password) {
  // No step is passed, so RunOverSet's default unzips every entry into its scratch folder.
  StubRunOutcome outcome = RunOverSet(set.folders, set.program, image, set.disks, password);
  // Notes are printed before the verdict, so they appear even when the run failed.
  for (const std::string& note : outcome.notes) std::printf("note: %s\n", note.c_str());
  if (outcome.verdict == StubRunOutcome::Bad) throw CheckFailed("entries", outcome.problem);
  if (outcome.verdict == StubRunOutcome::NotChecked) {
    std::printf("%-12s NOT checked: %s (%u files unzipped before it); give --password or --password-file\n",
                "entries:", outcome.problem.c_str(), outcome.filesUnzipped);
    // The run stopped at the first entry it could not check, so the true number left is not known.
    // One only marks the result as not fully checked.
    return 1;
  }
  Passed("entries", std::to_string(outcome.filesUnzipped) + " files unzipped by the self-extractor's own run, "
                        "disks 1.." + std::to_string(outcome.lastDisk) + " read");
  return 0;
}

}  // namespace

EntriesChecked CheckImageEntries(const std::string& path, const Bytes& image, bool onDisk,
                                 const std::optional<std::string>& password, ProgressLine& progress) {
  std::optional<ImageConfig> config = ReadImageConfig(image);
  EntriesChecked result;
  // A missing block is returned as a failed check, not thrown, leaving the caller to report it.
  if (!config) {
    result.failedCheck = "entries";
    result.why = "no configuration block";
    return result;
  }
  // The scope collects what CheckEntryStep finds for each entry during the walk, and its result is
  // read only after WalkImage returns.
  EntryCheckScope scope(config->optionFlags, progress);
  StubRunOutcome outcome = WalkImage(path, image, onDisk, CheckEntryStep, password);
  result = scope.Result();
  // An entry step that fails ends the walk as Bad with no problem of its own. Its reason is
  // already in the scope's result, and the walk's own problem is used only when no entry failed.
  if (result.failedCheck.empty() && outcome.verdict != StubRunOutcome::Good) {
    result.failedCheck = "entries";
    result.why = outcome.problem;
  }
  return result;
}

int RunVerify(const std::vector<std::string>& args) {
  ParsedArguments parsed = ParseArguments(args, {"password", "password-file"}, {"help", "quiet"});
  if (parsed.Has("help")) {
    std::fputs(VerifyHelp, stdout);
    return 0;
  }
  std::optional<std::string> password = PasswordFrom(parsed);
  struct stat info;
  // A first operand that is a folder makes every operand a disk folder of a set, in the order
  // given.
  if (!parsed.operands.empty() && stat(parsed.operands[0].c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    SetToCheck set;
    set.folders = parsed.operands;
    // JoinSpannedSet also fills in the self-extractor's name and what was found on each disk.
    Bytes image = JoinSpannedSet(parsed.operands, set.program, &set.disks);
    std::printf("%-12s %s, %zu disks\n", "set:", set.program.c_str(), parsed.operands.size());
    return VerifyImage(image, password, parsed.Has("quiet"), &set) ? ExitNotChecked : 0;
  }
  // Outside set mode, exactly one image is accepted.
  if (parsed.operands.size() != 1) throw UsageError("verify needs exactly one IMAGE.exe, or the folders of a set's disks");
  const std::string& path = parsed.operands[0];
  Bytes image = ReadWholeFile(path, LargestImageFile, "a self-extractor");
  // Parts are joined only when the configuration block can be read. Otherwise the bytes stay as
  // read, and VerifyImage fails on the missing block.
  if (std::optional<ImageConfig> config = ReadImageConfig(image)) image = JoinParts(path, std::move(image), config->partSize);
  return VerifyImage(image, password, parsed.Has("quiet"), nullptr, path) ? ExitNotChecked : 0;
}

// The checks run in a fixed order: signature, image CRC, flags, entry point, end record,
// completeness, header, entries. The first to fail throws, and the return value is the number of
// entries not checked.
size_t VerifyImage(const Bytes& image, const std::optional<std::string>& password, bool quiet, const SetToCheck* set,
                   const std::string& path) {
  const bool diskSet = set != nullptr;
  std::optional<ImageConfig> config = ReadImageConfig(image);
  if (!config) throw CheckFailed("image check", "no configuration block (its marker was not found)");
  std::printf("%-12s %s\n", "stub:", DescribeArchitecture(image).c_str());
  CheckSignature(image, *config);
  CheckImage(image, *config);
  CheckFlags(*config, diskSet);
  CheckEntryPoint(image, *config);
  CheckEndRecord(image, *config);
  // A completeMark of zero means the image was never finished, and it fails outright.
  if (config->completeMark == 0) throw CheckFailed("complete mark", "completeMark is 0 (the image is incomplete)");
  Passed("complete", "");
  CheckHeader(image, *config);
  // A set goes to the self-extractor's own run over its disks, with no progress line and no path.
  if (set) return CheckSetEntries(*set, image, password);
  ProgressLine progress("checking", quiet);
  // Without a path the walk reads the bytes in memory (onDisk false), and messages name the
  // archive "image".
  return CheckEntries(path.empty() ? "image" : path, image, !path.empty(), *config, password, progress);
}
