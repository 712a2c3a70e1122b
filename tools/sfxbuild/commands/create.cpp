// sfxbuild create: a self-extractor from a stub and a ZIP archive or files and folders.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "tools/sfxbuild/base/build_error.h"
#include "tools/sfxbuild/base/output_file.h"
#include "tools/sfxbuild/base/progress_line.h"
#include "tools/sfxbuild/commands/arguments.h"
#include "tools/sfxbuild/commands/commands.h"
#include "tools/sfxbuild/image/header_strings.h"
#include "tools/sfxbuild/image/image_builder.h"
#include "tools/sfxbuild/image/parts.h"
#include "tools/sfxbuild/image/span_set.h"
#include "tools/sfxbuild/zip/entry_names.h"
#include "tools/sfxbuild/zip/folder_zipper.h"
#include "tools/sfxbuild/zip/normalise.h"
#include "tools/sfxbuild/zip/split_archive.h"

namespace {

// Printed whole for --help or -h. Every option listed here must also be in ValueOptions or
// SwitchOptions, or ParseArguments refuses it as unknown.
const char CreateHelp[] =
    "usage: sfxbuild create OUT.exe INPUT... [options]\n"
    "\n"
    "Makes the self-extractor OUT.exe. INPUT is one ZIP archive (a file whose name ends in .zip or\n"
    "that starts with a ZIP record), or files and folders to be zipped: a folder is taken with its\n"
    "name, or only with what is inside it when named with a closing '/'. An archive in several\n"
    "files is given by its last part NAME.zip (parts NAME.z01, NAME.z02, ... beside it, as\n"
    "'zip -s' writes them) or its first piece NAME.001 (NAME.002, ... beside it); it is joined.\n"
    "\n"
    "Options:\n"
    "  --stub PATH           the stub, 32-bit (PE32) or 64-bit (PE32+)\n"
    "  --arch x86|x64        without --stub: sfxstub.exe (x86, the default) or sfxstub64.exe (x64)\n"
    "                        beside sfxbuild\n"
    "  --folder TEXT         default target folder (at most 260 characters; '.' = the program's folder)\n"
    "  --reserved TEXT       reserved header text (at most 103 characters)\n"
    "  --startup TEXT        message shown before the dialog (at most 513 characters)\n"
    "  --caption TEXT        caption of that message and, with --setup-title, of the dialog (at most 64)\n"
    "  --info TEXT           text shown for -info (at most 511 characters)\n"
    "  --overwrite           overwrite files without asking, at first\n"
    "  --skip-existing       keep every existing file without asking (the command line's\n"
    "                        -overwrite or -skip replaces either)\n"
    "  --silent              no window at all: unzip at once as -silent does, unless run with\n"
    "                        -noauto\n"
    "  --auto                unzip at once without waiting for the user\n"
    "  --setup-title         title the dialog with the caption (else \"Setup\")\n"
    "  --ask                 the start-up message is a Yes/No question; No ends the program\n"
    "  --ask-okcancel        with --ask: OK and Cancel instead of Yes and No\n"
    "  --run COMMAND         open COMMAND in the target folder after unzipping, through the shell\n"
    "                        (at most 256 characters; the dialog offers it ticked)\n"
    "  --run-args TEXT       the parameters handed to that command (at most 256 characters)\n"
    "  --install-verb        open the command run after unzipping with the verb \"Install\"\n"
    "  --temp                unzip into a new private folder under the user's temporary folder,\n"
    "                        made for each run (no folder is asked for)\n"
    "  --wait                start the command by its full path in the target folder, wait for\n"
    "                        it and exit with its exit code; with --temp the folder is removed\n"
    "                        afterwards\n"
    "  --keep                with --temp and --wait: leave the folder in place\n"
    "  --crc-over-headers    the image check covers the PE headers too; such an image refuses\n"
    "                        to start once signed, since a signer writes into those headers\n"
    "                        (without it the check starts behind them: --signable and\n"
    "                        --crc-after-headers say so, and are the default)\n"
    "  --no-crc              store no image CRC (the check is off)\n"
    "  --no-complete         leave the image marked incomplete\n"
    "  --payload-section     put the header and the archive into a last PE section '_torvex_'\n"
    "                        (readable data) instead of behind the sections, where Windows does\n"
    "                        not map them\n"
    "  --password PASSWORD   encrypt every file (files and folders only)\n"
    "  --password-file FILE  the same, the password being the first line of FILE\n"
    "  --flags HEX           further option bits, ORed in\n"
    "  --level N             compression level, 0 (store only) to 12 (smallest, slowest); default 9\n"
    "  --jobs N              files compressed at once (default: one per core)\n"
    "  --quiet               no progress line on the terminal\n"
    "  --span SIZE           a set spanned over removable disks of SIZE bytes (k and m for KiB\n"
    "                        and MiB: 1440k), written to the folder of --disks instead of OUT.exe\n"
    "  --disks DIR           where the set goes: DIR/disk1, DIR/disk2, ..., one folder per disk\n"
    "                        holding its segment file and, in .windows-label, its volume label\n"
    "                        (PKBACK# 001 on disk 1, PKBACK# 002 on disk 2, ...); OUT.exe names\n"
    "                        the self-extractor on disk 1\n"
    "  --segments exe|zip    exe (the default): every disk holds a segment named like OUT.exe,\n"
    "                        the first being the self-extractor itself; zip: disk 1 holds OUT.exe\n"
    "                        and every disk a segment named like it with the extension .zip\n"
    "  --parts SIZE          cut the self-extractor into OUT.exe and OUT.002, OUT.003, ... beside\n"
    "                        it, each but the last SIZE bytes (k, m and g for KiB, MiB and GiB;\n"
    "                        below 4g): for archives of 4 GiB or more, which Windows runs as no\n"
    "                        program, and for upload limits; the parts stay together in one folder\n"
    "  --product-name TEXT   the version resource's product name (default: the caption, else\n"
    "                        \"Torvex Self-Extractor\")\n"
    "  --product-version V   product and file version, such as 2.1 or 2.1.0.7 (default 1.0)\n"
    "  --file-description T  the file description Explorer shows (default: the product name)\n"
    "  --company TEXT        the company name of the version resource\n"
    "  --copyright TEXT      the copyright notice of the version resource\n"
    "  --icon FILE.ico       the program icon: every image of FILE.ico in place of the stub's\n"
    "  --admin               the manifest asks for administrator rights (requireAdministrator)\n"
    "                        in place of the user's own (asInvoker)\n"
    "  --help                this text\n"
    "The header texts together take at most 1256 bytes, terminators included.\n";

// settings.header is filled by looking up HeaderStrings' option names among the parsed values, so
// those names must be listed here to be accepted at all.
const std::set<std::string> ValueOptions = {"stub", "arch", "folder", "reserved", "startup", "caption",
                                            "info", "password", "password-file", "flags", "run",
                                            "run-args", "level", "jobs", "span", "disks", "segments", "parts",
                                            "product-name", "product-version", "file-description", "company",
                                            "copyright", "icon"};
// "signable" and "crc-after-headers" set no bit of their own. They only take part in the check
// against --crc-over-headers.
const std::set<std::string> SwitchOptions = {"help",   "overwrite",     "skip-existing", "silent", "temp", "wait", "keep",
                                             "auto",         "setup-title",
                                             "ask",    "ask-okcancel",  "install-verb", "crc-after-headers", "signable",
                                             "no-crc", "no-complete",   "quiet", "crc-over-headers", "admin",
                                             "payload-section"};

std::string StubBesideProgram(const std::string& name) {
  char path[4096];
  // readlink writes no terminator, so one byte of the buffer is kept spare and the returned length
  // marks the path's end. When the link cannot be read, the bare name is returned and the stub is
  // looked for in the current folder.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return name;
  std::string self(path, size_t(length));
  return self.substr(0, self.rfind('/') + 1) + name;
}

// --stub names the stub; else --arch picks one of the two beside the builder.
std::string StubPath(const ParsedArguments& parsed) {
  std::optional<std::string> arch = parsed.Value("arch");
  // A bad --arch value is reported even when --stub is also given, before the conflict between the
  // two.
  if (arch && *arch != "x86" && *arch != "x64")
    throw UsageError("--arch takes x86 or x64, not '" + *arch + "'");
  if (auto stub = parsed.Value("stub")) {
    if (arch) throw UsageError("--arch picks a stub beside sfxbuild; it does not go with --stub");
    return *stub;
  }
  return StubBesideProgram(arch && *arch == "x64" ? "sfxstub64.exe" : "sfxstub.exe");
}

uint32_t ParseHex(const std::string& text) {
  // A "0x" or "0X" prefix is dropped before the digits are checked, and the limit of 8 digits
  // keeps the value within 32 bits for the cast. For example, "0x1F" gives 0x1F, while "x1F" is
  // refused.
  std::string digits = text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0 ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    throw UsageError("--flags needs a hexadecimal number of up to 8 digits, not '" + text + "'");
  return uint32_t(std::stoul(digits, nullptr, 16));
}

// A whole number from lowest to highest for an option, or UsageError.
unsigned ParseNumber(const std::string& option, const std::string& text, unsigned lowest, unsigned highest) {
  // With at most 9 digits, stoul stays below 10^9 and cannot throw, so the range check alone
  // decides. An empty text, a sign or a space is refused, and "--jobs 0" fails against the lowest
  // value of 1.
  bool digits = !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
  unsigned long value = digits ? std::stoul(text) : 0;
  if (!digits || value < lowest || value > highest)
    throw UsageError("--" + option + " takes a number from " + std::to_string(lowest) + " to " +
                     std::to_string(highest) + ", not '" + text + "'");
  return unsigned(value);
}

// Four MiB. A longer icon file is refused by ReadWholeFile before or while it is read.
constexpr uint64_t LargestIconFile = 4 << 20;

// True when path ends in the extension (".zip"), in any case.
bool EndsWithExtension(const std::string& path, const char* extension) {
  // Only the path's tail is lowered, so the extension must be passed in lower case. Then
  // "SETUP.EXE" matches ".exe".
  size_t n = std::string(extension).size();
  if (path.size() < n) return false;
  std::string tail = path.substr(path.size() - n);
  for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
  return tail == extension;
}

bool EndsWithZip(const std::string& path) { return EndsWithExtension(path, ".zip"); }

// One regular file that is a ZIP archive by its name or its first bytes.
bool IsZipInput(const std::vector<std::string>& inputs) {
  struct stat info;
  // Several inputs, a folder, or a path that cannot be stat'ed are never taken as one archive,
  // even when a name ends in .zip.
  if (inputs.size() != 1 || stat(inputs[0].c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (EndsWithZip(inputs[0])) return true;
  // Only four bytes are read for LooksLikeZip. For a shorter file, the resize cuts the buffer to
  // what fread returned.
  Bytes start(4);
  FILE* file = std::fopen(inputs[0].c_str(), "rb");
  if (!file) return false;
  start.resize(std::fread(start.data(), 1, start.size(), file));
  std::fclose(file);
  return LooksLikeZip(start);
}

// A header text is stored as given; the version resource wants UTF-8, so a text in another
// encoding is taken as Latin-1.
std::string AsUtf8(const std::string& text) {
  // Each byte from 0x80 up becomes two UTF-8 bytes, since Latin-1 maps a byte straight to its code
  // point. For example, 0xE9 gives 0xC3 0xA9.
  if (IsUtf8(text)) return text;
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

constexpr size_t LongestVersionText = 256;
const char DefaultProductName[] = "Torvex Self-Extractor";

// The version resource (always written, its texts defaulting from the caption), the icon and
// the execution level.
StubResourceSettings ResourcesFrom(const ParsedArguments& parsed) {
  static const char* const versionOptions[] = {"product-name", "product-version", "file-description", "company",
                                               "copyright"};
  StubResourceSettings settings;
  for (const char* option : versionOptions) {
    std::optional<std::string> text = parsed.Value(option);
    if (!text) continue;
    // Each version text that is given must be 1 to 256 bytes of UTF-8. Giving any one of them
    // marks the resources as required.
    if (text->empty() || text->size() > LongestVersionText)
      throw UsageError(std::string("--") + option + " takes a text of 1 to " + std::to_string(LongestVersionText) +
                       " bytes");
    if (!IsUtf8(*text)) throw UsageError(std::string("--") + option + " takes a text in UTF-8");
    settings.required = true;
  }
  // The defaults depend on nothing but the options, so that the same options make the same
  // image whatever its file is called.
  VersionTexts version;
  std::string caption = AsUtf8(parsed.Value("caption").value_or(""));
  // The product name falls back to the caption, converted to UTF-8, and then to the built-in name.
  // The file description falls back to the product name, so --caption alone fills both.
  version.productName = parsed.Value("product-name").value_or(caption.empty() ? DefaultProductName : caption);
  version.fileDescription = parsed.Value("file-description").value_or(version.productName);
  version.productVersion = parsed.Value("product-version").value_or("1.0");
  version.company = parsed.Value("company").value_or("");
  version.copyright = parsed.Value("copyright").value_or("");
  uint16_t numbers[4];
  // The version text is parsed here so that a malformed one becomes a UsageError, exiting with 2,
  // before any file is read or created.
  try {
    ParseVersionNumbers(version.productVersion, numbers);
  } catch (const BuildError& error) {
    throw UsageError(error.what());
  }
  settings.version = version;
  if (auto icon = parsed.Value("icon")) {
    // The icon file is read whole here, before the output file is created, so an unreadable icon
    // stops the command with nothing to clean up.
    settings.icon = ReadWholeFile(*icon, LargestIconFile, "an icon file");
    settings.iconPath = *icon;
    settings.required = true;
  }
  settings.admin = parsed.Has("admin");
  // Any version option, --icon or --admin marks the resources as required. With none of them,
  // required stays false although the version texts are still filled.
  settings.required = settings.required || settings.admin;
  return settings;
}

// Notes go to standard error through PrintLine, which erases the progress line first; the next
// progress step draws it again below the note.
void Note(const std::string& text) { ProgressLine::PrintLine(stderr, "sfxbuild: note: " + text); }

// For example, "a" gives ".", "/a" gives "/" and "x/y/a" gives "x/y".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The output must name a file in a folder that exists; both are told before any work.
void CheckOutputPlace(const std::string& output) {
  struct stat info;
  // A name ending in "/" or naming an existing folder is refused. An existing file is allowed,
  // since it will be replaced.
  if (output.empty() || output.back() == '/' || (stat(output.c_str(), &info) == 0 && S_ISDIR(info.st_mode)))
    throw BuildError("the output '" + output + "' is a folder; name the self-extractor's file (such as setup.exe)");
  std::string folder = FolderOf(output);
  // stat follows links, so a folder reached through a symbolic link counts as a folder.
  if (stat(folder.c_str(), &info) != 0)
    throw BuildError("the output's folder '" + folder + "' does not exist");
  if (!S_ISDIR(info.st_mode)) throw BuildError("the output's folder '" + folder + "' is not a folder");
}

// The files an input stands for: itself, and for an archive the parts of a split archive or
// the numbered pieces that may lie beside it (NAME.z01, NAME.001, ...), which are read too.
std::vector<std::string> FilesOfInput(const std::string& input) {
  std::vector<std::string> files{input};
  std::string folder = FolderOf(input);
  std::string name = input.substr(input.rfind('/') + 1);
  std::string stem = name.substr(0, name.rfind('.'));
  // A name with no dot, or whose only dot is its first character, has no siblings to look for, as
  // with "data" or ".zip".
  if (stem.empty() || stem == name) return files;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string other = e->d_name;
      // Siblings must start with the stem and a dot. For "a/b.zip", "b.z01" leaves the tail "01"
      // and is kept as "a/b.z01", while "b.zip" itself leaves "ip" and is skipped.
      if (other.size() <= stem.size() + 1 || other.compare(0, stem.size() + 1, stem + ".") != 0) continue;
      std::string tail = other.substr(stem.size() + 1);
      if (tail[0] == 'z' || tail[0] == 'Z') tail.erase(0, 1);
      // A bare input name gets bare sibling names; any other input gets its folder, as FolderOf
      // gives it, in front.
      if (!tail.empty() && tail.find_first_not_of("0123456789") == std::string::npos)
        files.push_back((folder == "." && input.find('/') == std::string::npos ? "" : folder + "/") + other);
    }
    closedir(dir);
  }
  return files;
}

// An output that is one of the inputs (the same file, whatever its names) would be replaced by
// the image made of it: refused before anything is read.
void RefuseOutputAmongInputs(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat out, in;
  // Only a regular file at the output's name is compared. lstat does not follow a link there,
  // since the link itself would be replaced rather than what it points to.
  if (lstat(output.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return;
  for (const std::string& input : inputs)
    for (const std::string& file : FilesOfInput(input))
      if (stat(file.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        throw BuildError("the output '" + output + "' is the input '" + file +
                         "'; the self-extractor would replace it. Name another output");
}

// A command for --run that names no entry of the archive is opened from the target folder all
// the same (or found by the shell on its search path); worth a word when it may be a slip.
void NoteRunCommand(const std::string& command, const std::vector<std::string>& names) {
  // A command holding ":" or "%", or starting with a slash or backslash, is not compared with the
  // entry names and gets no note.
  if (command.empty() || command.find_first_of(":%") != std::string::npos || command[0] == '\\' || command[0] == '/')
    return;
  auto plain = [](std::string text) {
    // Both sides are compared with backslashes turned into slashes, in lower case, and with every
    // leading "./" removed. For example, "Setup\RUN.EXE" matches "setup/run.exe".
    for (char& c : text) c = c == '\\' ? '/' : char(std::tolower(static_cast<unsigned char>(c)));
    while (text.compare(0, 2, "./") == 0) text.erase(0, 2);
    return text;
  };
  std::string wanted = plain(command);
  for (const std::string& name : names)
    if (plain(name) == wanted) return;
  Note("--run '" + command + "' names no file of the archive; the self-extractor opens it in the target folder "
       "all the same, where it must be already (or the shell must find it)");
}

// The highest --jobs value accepted.
constexpr unsigned MostWorkers = 256;

// The options of a spanned set: --span SIZE, --disks DIR, --segments exe|zip. Nothing when
// --span is not given (and then --disks and --segments are refused).
struct SpanOptions {
  // Bytes per disk, from 64 to 0x7FFFFFFF.
  uint64_t diskSize;
  // dir is the --disks folder; program is the output's file name without its folder.
  std::string dir, program;
  // True for --segments exe, the default.
  bool exeSegments;
};

std::optional<SpanOptions> SpanFrom(const ParsedArguments& parsed, const std::string& output) {
  std::optional<std::string> size = parsed.Value("span");
  if (!size) {
    if (parsed.Has("disks") || parsed.Has("segments")) throw UsageError("--disks and --segments go with --span");
    return std::nullopt;
  }
  SpanOptions span;
  std::string digits = *size;
  uint64_t unit = 1;
  // A final k or m multiplies by 1024 or by 1048576. For example, "1440k" gives 1474560 bytes.
  if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'K')) unit = 1024, digits.pop_back();
  else if (!digits.empty() && (digits.back() == 'm' || digits.back() == 'M')) unit = 1024 * 1024, digits.pop_back();
  // At most 10 digits keeps the product within 64 bits even in MiB, so the range check below sees
  // the true size.
  if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
    throw UsageError("--span needs a disk size in bytes (or with k or m), not '" + *size + "'");
  span.diskSize = std::stoull(digits) * unit;
  if (span.diskSize < 64 || span.diskSize > 0x7FFFFFFF)
    throw UsageError("--span takes a disk size from 64 bytes to 2 GiB, not '" + *size + "'");
  std::optional<std::string> dir = parsed.Value("disks");
  if (!dir || dir->empty()) throw UsageError("--span needs --disks DIR, the folder the disks' folders go into");
  span.dir = *dir;
  std::string segments = parsed.Value("segments").value_or("exe");
  if (segments != "exe" && segments != "zip") throw UsageError("--segments takes exe or zip, not '" + segments + "'");
  span.exeSegments = segments == "exe";
  // For a bare name, rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  span.program = output.substr(output.rfind('/') + 1);
  // A length of at least 5 requires at least one character in front of ".exe".
  if (span.program.size() < 5 || !EndsWithExtension(span.program, ".exe"))
    throw UsageError("a spanned set's self-extractor needs a name ending in .exe, not '" + span.program + "'");
  return span;
}

// --parts SIZE: bytes, or with k, m or g; a part is the program file at most, so below 4 GiB.
uint64_t PartSizeFrom(const ParsedArguments& parsed, const std::string& output) {
  std::optional<std::string> size = parsed.Value("parts");
  // Zero stands for no --parts, and RunCreate reads a part size of 0 as a single file.
  if (!size) return 0;
  std::string digits = *size;
  uint64_t unit = 1;
  char last = digits.empty() ? 0 : char(std::tolower(static_cast<unsigned char>(digits.back())));
  if (last == 'k' || last == 'm' || last == 'g') {
    // For example, "700m" gives 734003200 bytes. "4g" gives 4294967296, which is above the limit,
    // so 4 GiB itself is refused.
    unit = last == 'k' ? 1 << 10 : last == 'm' ? 1 << 20 : 1 << 30;
    digits.pop_back();
  }
  if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
    throw UsageError("--parts needs a part size in bytes (or with k, m or g), not '" + *size + "'");
  uint64_t bytes = std::stoull(digits) * unit;
  if (bytes < 4096 || bytes > 0xFFFFFFFF)
    throw UsageError("--parts takes a part size from 4k to below 4g, not '" + *size + "'");
  // Refused here as well as anywhere else, so at most one of span and partSize is ever in effect.
  if (parsed.Has("span")) throw UsageError("--parts and --span do not go together");
  std::string name = output.substr(output.rfind('/') + 1);
  if (name.size() < 5 || !EndsWithExtension(name, ".exe"))
    throw UsageError("a self-extractor in parts needs a name ending in .exe, not '" + name + "'");
  return bytes;
}

// Writes the set and prints one line for each disk.
void WriteSet(const Bytes& image, const SpanOptions& span) {
  // The set has one disk per returned segment size, and DiskLabel numbers the disks from 1.
  SpanResult result = WriteSpannedSet(image, span.diskSize, span.dir, span.program);
  std::printf("%s: %zu disks of %llu bytes, %s segments\n", span.dir.c_str(), result.segmentSizes.size(),
              (unsigned long long)span.diskSize, span.exeSegments ? ".exe" : ".zip");
  for (size_t d = 0; d < result.segmentSizes.size(); ++d)
    std::printf("  disk%zu  label %s  %llu bytes\n", d + 1, DiskLabel(int(d + 1)).c_str(),
                (unsigned long long)result.segmentSizes[d]);
}

}  // namespace

int RunCreate(const std::vector<std::string>& args) {
  // Parsing comes first, so an unknown or repeated option fails with a usage error before any file
  // is touched.
  ParsedArguments parsed = ParseArguments(args, ValueOptions, SwitchOptions);
  if (parsed.Has("help")) {
    std::fputs(CreateHelp, stdout);
    return 0;
  }
  if (parsed.operands.size() < 2) throw UsageError("create needs OUT.exe and at least one INPUT");
  std::string output = parsed.operands[0];
  std::vector<std::string> inputs(parsed.operands.begin() + 1, parsed.operands.end());
  // The output's place, each input's existence and the output-among-inputs check all run before
  // the stub or any input is read.
  CheckOutputPlace(output);
  for (const std::string& input : inputs) {
    struct stat info;
    if (stat(input.c_str(), &info) != 0) throw BuildError("input '" + input + "' does not exist");
  }
  RefuseOutputAmongInputs(output, inputs);

  ImageSettings settings;
  for (size_t i = 0; i < HeaderStrings.size(); ++i)
    settings.header[i] = parsed.Value(HeaderStrings[i].option).value_or("");
  settings.run.command = parsed.Value("run").value_or("");
  settings.run.parameters = parsed.Value("run-args").value_or("");
  // An empty --run is refused rather than taken as no command, and --run-args without --run would
  // have no command to hand its text to.
  if (parsed.Has("run") && settings.run.command.empty()) throw UsageError("--run needs a command, not an empty text");
  if (parsed.Has("run-args") && !parsed.Has("run")) throw UsageError("--run-args needs a command (--run)");
  // Each option here sets its one bit when given. --caption is a value option whose mere presence
  // also sets SFX_CAPTION.
  static const struct {
    const char* option;
    uint32_t flag;
  } flagOptions[] = {
      {"overwrite", SFX_OVERWRITE},       {"caption", SFX_CAPTION},
      {"auto", SFX_AUTO},
      {"install-verb", SFX_INSTALL_VERB}, {"setup-title", SFX_SETUP_TITLE},
      {"ask", SFX_ASK},                   {"ask-okcancel", SFX_ASK_OKCANCEL},
      {"silent", SFX_SILENT},             {"skip-existing", SFX_SKIP_EXISTING},
      {"temp", SFX_TEMP_FOLDER},          {"wait", SFX_WAIT},
      {"keep", SFX_KEEP},
  };
  // Conflicting or dangling switches are refused before any bit is set.
  if (parsed.Has("overwrite") && parsed.Has("skip-existing"))
    throw UsageError("--overwrite and --skip-existing exclude each other");
  if (parsed.Has("wait") && !parsed.Has("run")) throw UsageError("--wait needs a command (--run)");
  if (parsed.Has("keep") && !parsed.Has("temp")) throw UsageError("--keep needs --temp");
  for (const auto& f : flagOptions)
    if (parsed.Has(f.option)) settings.optionFlags |= f.flag;
  // A signer writes into the PE headers, so by default the check starts behind them.
  if (parsed.Has("crc-over-headers") && (parsed.Has("signable") || parsed.Has("crc-after-headers")))
    throw UsageError("--crc-over-headers makes an image that signing breaks; it does not go with --signable");
  // The after-headers bit is set unless --crc-over-headers is given, so --signable and
  // --crc-after-headers change nothing beyond the conflict check.
  if (!parsed.Has("crc-over-headers")) settings.optionFlags |= SFX_CRC_AFTER_HEADERS;
  // --flags can add bits to those set above but never clears one.
  if (auto flags = parsed.Value("flags")) settings.optionFlags |= ParseHex(*flags);
  settings.resources = ResourcesFrom(parsed);
  std::optional<SpanOptions> span = SpanFrom(parsed, output);
  // A spanned set always gets SFX_SPANNED; SFX_EXE_SEGMENTS is added only for --segments exe.
  if (span) settings.optionFlags |= SFX_SPANNED | (span->exeSegments ? SFX_EXE_SEGMENTS : 0);
  settings.protect = !parsed.Has("no-crc");
  settings.complete = !parsed.Has("no-complete");
  settings.payloadSection = parsed.Has("payload-section");
  settings.partSize = PartSizeFrom(parsed, output);

  ZipperSettings zipper;
  // The password is settled before the input's kind is known, so a password given with a ZIP
  // archive can be refused just below.
  zipper.password = PasswordFrom(parsed);
  // --level and --jobs are range-checked even when a ZIP input will have them refused below.
  if (auto level = parsed.Value("level")) zipper.level = int(ParseNumber("level", *level, LowestLevel, HighestLevel));
  if (auto jobs = parsed.Value("jobs")) zipper.workers = ParseNumber("jobs", *jobs, 1, MostWorkers);
  // A single ZIP archive becomes the image's archive as it is; any other inputs are zipped.
  bool zipInput = IsZipInput(inputs);
  if (zipInput && zipper.password)
    throw UsageError("--password encrypts files and folders being zipped; a ZIP archive is taken as it is");
  if (zipInput && (parsed.Has("level") || parsed.Has("jobs")))
    throw UsageError("--level and --jobs apply to files and folders being zipped; a ZIP archive is taken as it is");

  // Among several inputs, or alongside folders, a ZIP archive is packed as a plain file, and the
  // note points that out.
  if (!zipInput)
    for (const std::string& input : inputs)
      if (IsZipInput({input}))
        Note("'" + input + "' is packed as a file of the archive; a ZIP archive given alone becomes the "
             "self-extractor's archive");
  // The stub is read within its size limit and checked against payloadSection before the output
  // file exists, so a bad stub leaves no temporary file behind.
  Bytes stub = ReadWholeFile(StubPath(parsed), LargestStub, "a stub");
  CheckStub(stub, settings.payloadSection);
  ImageSummary summary;
  // Created executable under a temporary name. Only Commit puts it at the output's name.
  OutputFile out(output, true);
  // A folder among the inputs may hold the output: neither the file being written nor the one
  // it replaces goes into the archive.
  FileIdentity identity;
  // The identity of the file being written is recorded, so that zipping a folder that holds the
  // output never packs that file into itself.
  if (out.Identity(identity.device, identity.inode)) zipper.leaveOut.push_back(identity);
  struct stat existing;
  // The file the output will replace is left out too. lstat ensures that only a regular file, not
  // a link's target, is taken.
  if (lstat(output.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    zipper.leaveOut.push_back(FileIdentity{existing.st_dev, existing.st_ino});
  ProgressLine progress(zipInput ? "copying" : "zipping", parsed.Has("quiet"));
  if (zipInput) {
    struct stat info;
    stat(inputs[0].c_str(), &info);
    // Without --parts, an archive of more than LargestImageFile bytes cannot fit in one program
    // file and is refused before it is read.
    if (uint64_t(info.st_size) > LargestImageFile && settings.partSize == 0)
      throw BuildError("the ZIP archive '" + inputs[0] + "' is larger than 4 GiB, and Windows runs no program of "
                       "4 GiB or more: use --parts SIZE to put the archive into parts beside it");
    // Read with no limit, since with --parts the archive may exceed 4 GiB.
    Bytes archive = ReadWholeFile(inputs[0]);
    // When the input is part of a split archive, the joined parts replace the bytes just read.
    if (std::optional<JoinedArchive> joined = JoinSplitArchive(inputs[0], archive)) {
      archive = std::move(joined->bytes);
      Note("joined the " + std::to_string(joined->parts.size()) + " parts of a split archive, '" +
           joined->parts.front() + "' to '" + joined->parts.back() + "'");
    }
    NormaliseReport report;
    // BuildImage runs this callback to write the archive's records through writer, which reports
    // to progress as it goes.
    BuildImage(std::move(stub), settings,
               [&](ZipRecordWriter& writer) {
                 writer.ReportTo(&progress);
                 // The archive is rewritten through the writer, and the counts of what was changed
                 // become the notes below.
                 report = NormaliseArchive(archive, writer);
               },
               out, summary);
    // Finishing the line here erases it for good, so no later step draws it again between the
    // notes.
    progress.Finish();
    if (report.headersFilledIn)
      Note(std::to_string(report.headersFilledIn) + " local headers received their CRC and sizes from the central directory");
    if (report.descriptorsWidened)
      Note(std::to_string(report.descriptorsWidened) + " data descriptors were given their signature");
    if (report.namesMarkedUtf8)
      Note(std::to_string(report.namesMarkedUtf8) +
           " names written on Unix in UTF-8 without saying so were marked as UTF-8 (flag bit 11)");
    if (report.bytesDropped)
      Note(std::to_string(report.bytesDropped) + " bytes outside the archive's records were left out");
  } else {
    ZipperNotes notes;
    BuildImage(std::move(stub), settings,
               [&](ZipRecordWriter& writer) {
                 writer.ReportTo(&progress);
                 // The notes returned name the links that were skipped and the files that were
                 // left out, and they are printed once the line is finished.
                 notes = ZipFilesAndFolders(inputs, zipper, writer);
                 writer.Finish({});
               },
               out, summary);
    progress.Finish();
    for (const std::string& skipped : notes.skipped) Note("skipped the symbolic link to a folder '" + skipped + "'");
    for (const std::string& left : notes.leftOut) Note("left out '" + left + "', the output itself");
  }
  // Names the self-extractor or Windows will not take are pointed out; the image keeps them.
  for (const std::string& note : EntryNameNotes(summary.names, summary.utf8Names)) Note(note);
  // The --run command is checked against the entry names only after the image is built, when
  // summary holds those names.
  NoteRunCommand(settings.run.command, summary.names);
  if (span) {  // the image is divided over the disks; OUT.exe itself is not kept
    // The whole temporary image is read back into memory and divided over the disks. out is never
    // committed, so its destructor removes the temporary file.
    WriteSet(ReadWholeFile(out.TemporaryPath()), *span);
    return 0;
  }
  if (settings.partSize) {  // OUT.exe and the parts beside it are copied out of the whole image
    // The parts are copied out of the temporary file. out is not committed here either, so the
    // whole image is removed when out goes out of scope.
    std::vector<uint64_t> parts = WriteParts(out.TemporaryPath(), output, settings.partSize);
    std::printf("%s: %llu bytes in %zu parts of %llu bytes (then %s, ...), %zu entries, flags %s\n",
                output.c_str(), (unsigned long long)summary.size, parts.size(),
                (unsigned long long)settings.partSize, PartPath(output, 2).c_str(), summary.entries,
                FlagNames(summary.optionFlags).c_str());
    return 0;
  }
  // Only this path renames the finished image onto the output's name.
  out.Commit();
  std::printf("%s: %llu bytes, %zu entries, archive at %llu, flags %s\n", output.c_str(),
              (unsigned long long)summary.size, summary.entries, (unsigned long long)summary.archiveStart,
              FlagNames(summary.optionFlags).c_str());
  return 0;
}
