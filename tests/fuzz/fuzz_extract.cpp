// Whole extraction runs over fuzzed archives, with the real walker, paths, decoder, decryption
// and native host, into a fresh folder each time. Checked: no crash or sanitizer report, no
// file or folder created outside that folder, output bounded, the run's code 0, 1 or 2 with
// its output file closed.
//
// The first byte chooses how the rest is read:
//   bit 0  0: the rest is the archive as it stands
//          1: the rest describes entries, from which a well-formed archive is built (sizes and
//             CRCs right unless told otherwise), so that runs get deep into the records
//   bit 1  overwrite without prompting          bit 2  a password is held ("pw")
//   bit 3  the meter is shown                   bits 4-7  how the overwrite questions are answered
// The second byte chooses the target folder's shape (TargetKind, low three bits) and, for the
// long one, its length (bits 3-7: 260 less 0 to 31 characters). Whatever the shape, everything
// must land in the one host folder that stands for the target.
//
// With the plain target, bit 3 of the second byte makes the archive a spanned set of two disks
// instead (bit 4: ".EXE" segments, else ".ZIP"), cut at every offset in turn (in a larger
// archive at offsets spread over it and around its records, CutPlaces), each cut a whole run
// with the disk changes of the volume set. Over a built archive that the run unzips whole when it is not spanned, every cut that a
// writer of sets may make (anywhere but inside a signature, a local header with its name, or an
// encryption header) must unzip the same files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/extraction_run.h"
#include "archive/record_walker.h"
#include "archive/record_signatures.h"
#include "archive/traditional_decryptor.h"
#include "image/message_catalog.h"
#include "inflate/archive_input.h"
#include "inflate/crc32.h"
#include "inflate/inflater.h"
#include "inflate/output_buffer.h"
#include "runtime/host.h"
#include "runtime/host_posix.h"
#include "runtime/process_state.h"
#include "runtime/run_ui.h"
#include "runtime/run_ui_posix.h"
#include "runtime/scoped_hook.h"
#include "runtime/sfx_config.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t OutputBudget = 1 << 20;
constexpr size_t SmallSet = 32;  // sets of archives up to this size are cut at every offset

std::string base;     // the fuzzer's own folder
std::string archive;  // base/in.zip
std::string target;   // base/out

// The target folder of one run: TargetFolder as the run sees it, the host folder in which every
// creation must land (empty: nothing may be created), and the current folder during the run.
enum TargetKind : uint8_t {
  PlainTarget,        // base/out
  EmptyTarget,        // "", the current folder being base/out
  LongTarget,         // base/out/ppp...: 229 to 260 characters, so composed paths meet the limit
  UncTarget,          // \\tmp\<base>\out: server and share are never created, the host reads //tmp/...
  DriveTarget,        // C:\out, a valid drive whose root is base/C:
  InvalidDriveTarget, // Q:\out on a drive with no root: message 45, nothing created
  RelativeTarget,     // out, the current folder being base
  SeparatorTarget,    // base\out\ with backslashes and a closing separator
};
struct TargetShape {
  std::string folder, container, cwd;
};
TargetShape shape;
uint8_t config[60];
char password[] = "pw";
unsigned answerSeed;
int questions;

void Fail(const char* what, const char* detail) {
  fprintf(stderr, "fuzz_extract: %s: %s\n", what, detail);
  abort();
}

void EndProcessInFuzzer() { Fail("EndProcess reached outside a run", runUiRecorder.LastText()); }

// Every creation must land inside the target folder: lexically (no ".." component, no empty
// one) and, where the parent exists, after resolving it.
void CheckInsideTarget(const char* hostPath, bool) {
  std::string path = hostPath;
  if (path.empty() || path[0] != '/')
    path = shape.cwd + "/" + path;
  while (path.compare(0, 2, "//") == 0)
    path.erase(0, 1);  // "//tmp" is "/tmp" here
  const std::string& container = shape.container;
  if (!container.empty() && path == container)
    return;  // the walk creates a missing target folder itself
  if (container.empty() || path.compare(0, container.size() + 1, container + "/") != 0)
    Fail("creation outside the target folder", hostPath);
  std::string rest = path.substr(container.size() + 1);
  size_t start = 0;
  for (;;) {
    size_t end = rest.find('/', start);
    std::string component = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (component == ".." || (component.empty() && end != std::string::npos))
      Fail("creation through a relative component", hostPath);
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  char resolved[PATH_MAX];
  std::string parent = fs::path(path).parent_path().string();
  if (realpath(parent.c_str(), resolved)) {
    std::string r = resolved;
    if (r != container && r.compare(0, container.size() + 1, container + "/") != 0)
      Fail("creation whose folder resolves outside the target folder", hostPath);
  }
}

// C: is a fixed drive (3), every other letter has no root (1).
unsigned DriveTypeOf(const char* root) { return (root[0] == 'C' || root[0] == 'c') ? 3 : 1; }

TargetShape ShapeTarget(uint8_t choice) {
  switch (TargetKind(choice & 7)) {
    case EmptyTarget:
      return {"", target, target};
    case LongTarget: {
      std::string folder = target;
      const size_t length = 260 - (choice >> 3);
      while (folder.size() < length)
        folder += folder.size() + 1 < length ? "/p" : "p";
      return {folder.substr(0, length), target, base};
    }
    case UncTarget: {
      std::string folder = "\\\\" + target.substr(1);
      for (char& c : folder)
        c = c == '/' ? '\\' : c;
      return {folder, target, base};
    }
    case DriveTarget:
      return {"C:\\out", base + "/C:/out", base};
    case InvalidDriveTarget:
      return {"Q:\\out", "", base};
    case RelativeTarget:
      return {"out", target, base};
    case SeparatorTarget: {
      std::string folder = target + "/";
      for (char& c : folder)
        c = c == '/' ? '\\' : c;
      return {folder, target, base};
    }
    default:
      return {target, target, base};
  }
}

int Answer(const char*, unsigned) {
  static const int answers[3] = {RunUi::AnswerYes, RunUi::AnswerNo, RunUi::AnswerCancel};
  // Mostly Yes, so that runs go on; No and Cancel where the seed says so.
  unsigned pick = (answerSeed >> (2 * (questions++ % 2))) & 3;
  return answers[pick == 3 ? 0 : pick];
}

void RemoveBase() {
  std::error_code ignored;
  fs::remove_all(base, ignored);
}

void Prepare() {
  static bool prepared = false;
  if (prepared)
    return;
  prepared = true;
  setenv("TZ", "EST5", 1);
  tzset();
  char pattern[] = "/tmp/tvx-fuzz-extract-XXXXXX";
  if (!mkdtemp(pattern))
    Fail("mkdtemp", pattern);
  char resolved[PATH_MAX];
  base = realpath(pattern, resolved);
  archive = base + "/in.zip";
  target = base + "/out";
  atexit(RemoveBase);  // a crash keeps the folder, with the last run's output
  Crc32::BuildTable();
  RecordSignatures::Complete();
  inflater.Window = static_cast<uint8_t*>(Host::Allocate(WindowBlockSize));
  archiveInput.Buffer = static_cast<uint8_t*>(Host::Allocate(InputBufferSize));
  outputBuffer.Buffer = static_cast<uint8_t*>(Host::Allocate(OutputBufferSize));
  process.MessageScratch = static_cast<char*>(Host::Allocate(MessageScratchSize));
  static ScopedHook endProcess(HostPosix::EndProcessHook, EndProcessInFuzzer);
  MessageCatalog::Load();
  SfxConfig::Block = config;
}

// Reads the entry description and builds the archive.
struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool more() const { return p < end; }
  uint8_t byte() { return p < end ? *p++ : 0; }
};

void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

uint32_t CrcOf(const std::vector<uint8_t>& bytes) {
  Crc32::Running = 0xFFFFFFFF;
  Crc32::Update(bytes.data(), int32_t(bytes.size()));
  return ~Crc32::Running;
}

// Per entry: a flags byte, a name (a byte of length and name flags, then pieces from a small
// alphabet that makes separators, dots, colons, device names and UTF-8 of every kind likely:
// good, overlong, cut short, a superscript one, a fullwidth solidus, 0x5C trail bytes), a
// data length and the data.
//   name byte bits 0-5  length % 24   bit 6 a Unicode Path field (0x7075) holds the name,
//                   the stored one is "x" (the field's CRC matches it)   bit 7 flag bit 11 (UTF-8)
//   flags bits 0-1  0 stored, 1 deflated as one stored block, 2 deflated from the bytes as they
//                   stand, 3 an unsupported method
//   bit 2 encrypted   bit 3 data descriptor   bit 4 folder name   bit 5 wrong CRC
//   bit 6 compressed size off by the next byte (signed)   bit 7 a central record and end
//                   record follow here, and the description ends
// Whether the last archive built gives a name in a Unicode Path field: a spanned set passes
// extra fields over without reading them (they may go on on the next disk), so there the stored
// name stands and a set need not unzip what the whole archive does.
bool builtWithUnicodePath = false;

std::vector<uint8_t> BuildArchive(Reader in) {
  builtWithUnicodePath = false;
  static const char* const alphabet[] = {
      "a", "b", ".", "/", "\\", ":", "c", "o", "n", "C", "O", "N", "u", "l", "1", " ", "x", "L", "P", "T",
      "\xC2\xB9", "\xEF\xBC\x8F", "\xE8\xA1\xA8", "\x95\x5C", "\xC0\xAF", "\x80", "\xC3", "\xF0\x9F\x98\x80", "?"};
  std::vector<uint8_t> zip, central;
  uint16_t count = 0;
  while (in.more() && count < 64) {
    uint8_t flags = in.byte();
    std::string name;
    const uint8_t nameByte = in.byte();
    for (int n = (nameByte & 0x3F) % 24; n > 0; --n)
      name += alphabet[in.byte() % (sizeof alphabet / sizeof alphabet[0])];
    if (flags & 0x10)
      name += '/';
    std::vector<uint8_t> extra;
    if (nameByte & 0x40) {
      builtWithUnicodePath = true;
      const std::vector<uint8_t> stored = {'x'};
      Put16(extra, 0x7075);
      Put16(extra, uint16_t(5 + name.size()));
      extra.push_back(1);
      Put32(extra, CrcOf(stored));
      extra.insert(extra.end(), name.begin(), name.end());
      name = "x";
    }
    uint32_t length = in.byte() | (in.byte() & 0x1F) << 8;
    std::vector<uint8_t> plain;
    for (uint32_t i = 0; i < length && in.more(); ++i)
      plain.push_back(in.byte());

    uint16_t method = 0;
    std::vector<uint8_t> data;
    switch (flags & 3) {
      case 0: data = plain; break;
      case 1:
        method = 8;
        data = {1, uint8_t(plain.size()), uint8_t(plain.size() >> 8), uint8_t(~plain.size()), uint8_t(~plain.size() >> 8)};
        data.insert(data.end(), plain.begin(), plain.end());
        break;
      case 2: method = 8; data = plain; break;
      case 3: method = 12; data = plain; break;
    }
    uint32_t crc = CrcOf(plain) ^ ((flags & 0x20) ? 1u : 0u);
    uint16_t bits = uint16_t(((flags & 4) ? 1 : 0) | ((flags & 8) ? 8 : 0) | ((nameByte & 0x80) ? 0x800 : 0));
    uint16_t time = 0x6000, date = 0x3A21;
    if (flags & 4) {
      std::vector<uint8_t> sealed(12);
      for (int i = 0; i < 11; ++i)
        sealed[i] = uint8_t(i * 37);
      sealed[11] = (flags & 8) ? uint8_t(time >> 8) : uint8_t(crc >> 24);
      sealed.insert(sealed.end(), data.begin(), data.end());
      TraditionalDecryptor::InitKeys(password);
      for (uint8_t& b : sealed) {
        uint8_t plainByte = b;
        b = uint8_t(b ^ TraditionalDecryptor::DecryptByte());
        TraditionalDecryptor::UpdateKeys(plainByte);
      }
      data = sealed;
    }
    uint32_t compressed = uint32_t(data.size());
    if (flags & 0x40)
      compressed += int8_t(in.byte());

    uint32_t offset = uint32_t(zip.size());
    Put32(zip, 0x04034B50);
    Put16(zip, 20);
    Put16(zip, bits);
    Put16(zip, method);
    Put16(zip, time);
    Put16(zip, date);
    Put32(zip, crc);
    Put32(zip, compressed);
    Put32(zip, uint32_t(plain.size()));
    Put16(zip, uint16_t(name.size()));
    Put16(zip, uint16_t(extra.size()));
    zip.insert(zip.end(), name.begin(), name.end());
    zip.insert(zip.end(), extra.begin(), extra.end());
    zip.insert(zip.end(), data.begin(), data.end());
    if (flags & 8) {
      Put32(zip, 0x08074B50);
      Put32(zip, crc);
      Put32(zip, compressed);
      Put32(zip, uint32_t(plain.size()));
    }

    Put32(central, 0x02014B50);
    Put16(central, 20);
    Put16(central, 20);
    Put16(central, bits);
    Put16(central, method);
    Put16(central, time);
    Put16(central, date);
    Put32(central, crc);
    Put32(central, compressed);
    Put32(central, uint32_t(plain.size()));
    Put16(central, uint16_t(name.size()));
    for (int i = 0; i < 4; ++i)
      Put16(central, 0);
    Put32(central, 0);
    Put32(central, offset);
    central.insert(central.end(), name.begin(), name.end());
    ++count;
    if (flags & 0x80)
      break;
  }
  uint32_t centralOffset = uint32_t(zip.size());
  zip.insert(zip.end(), central.begin(), central.end());
  Put32(zip, 0x06054B50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, count);
  Put16(zip, count);
  Put32(zip, uint32_t(central.size()));
  Put32(zip, centralOffset);
  Put16(zip, 0);
  return zip;
}

// Where a writer of sets may not cut an archive: inside the records that the run reads whole
// from one disk. Walks the local records as the run does, from the start.
std::vector<bool> UncuttablePlaces(const std::vector<uint8_t>& zip, bool passwordHeld) {
  std::vector<bool> inside(zip.size() + 1, false);
  auto mark = [&](size_t from, size_t to) {
    for (size_t i = from + 1; i < to && i < inside.size(); ++i)
      inside[i] = true;
  };
  auto u16 = [&](size_t at) { return uint32_t(zip[at] | zip[at + 1] << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  size_t at = 0;
  while (at + 30 <= zip.size() && u32(at) == 0x04034B50) {
    const uint32_t flags = u16(at + 6), compressed = u32(at + 18), uncompressed = u32(at + 22);
    const uint32_t nameLength = u16(at + 26), extraLength = u16(at + 28);
    mark(at, at + 30 + nameLength);
    const size_t data = at + 30 + nameLength + extraLength;
    const bool folder = nameLength > 0 && (zip[at + 30 + nameLength - 1] == '/' || zip[at + 30 + nameLength - 1] == '\\');
    if ((flags & 1) && !folder && passwordHeld)
      mark(data, data + 12);
    at = data + (folder && uncompressed != 0 ? 0 : compressed) + ((flags & 8) ? 16 : 0);
  }
  if (at + 4 <= zip.size())
    mark(at, at + 4);  // the first central header's signature ends the walk
  return inside;
}

// Where a set is cut: at every offset of a small archive; in a larger one at SmallSet offsets
// spread over it, and around each local record's start, data and end, where the reading
// changes from one kind to the next.
std::vector<size_t> CutPlaces(const std::vector<uint8_t>& zip) {
  std::vector<size_t> cuts;
  const size_t step = zip.size() / SmallSet + 1;
  for (size_t cut = 0; cut <= zip.size(); cut += step)
    cuts.push_back(cut);
  if (step == 1)
    return cuts;
  auto around = [&](size_t at) {
    for (size_t c = at > 0 ? at - 1 : 0; c <= at + 1 && c <= zip.size(); ++c)
      cuts.push_back(c);
  };
  auto u16 = [&](size_t at) { return uint32_t(zip[at] | zip[at + 1] << 8); };
  size_t at = 0;
  while (at + 30 <= zip.size() && u16(at) == 0x4B50 && u16(at + 2) == 0x0403) {
    const uint32_t compressed = u16(at + 18) | u16(at + 20) << 16;
    const size_t data = at + 30 + u16(at + 26) + u16(at + 28);
    around(at);
    around(data);
    around(data + compressed);
    at = data + compressed + ((u16(at + 6) & 8) ? 16 : 0);
  }
  around(at);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  return cuts;
}

// The drive of a spanned run: base/drive shows the folder of the disk in it.
int inDrive = 1;
int disksInSet = 2;

void Insert(int n) {
  std::error_code ignored;
  fs::remove(base + "/drive", ignored);
  fs::create_directory_symlink(base + "/d" + std::to_string(n), base + "/drive");
  inDrive = n;
}

bool ReadLabel(const char*, char* label, uint32_t size) {
  snprintf(label, size, "PKBACK# %03d", inDrive);
  return true;
}

// The disk prompts put the next disk in; the other questions as Answer says.
int AnswerInSet(const char* text, unsigned style) {
  if ((style & 0xF) == RunUi::OkCancel) {
    if (!strstr(text, "nsert disk") || inDrive >= disksInSet)
      return RunUi::AnswerCancel;
    Insert(inDrive + 1);
    return RunUi::AnswerOk;
  }
  if ((style & 0xF) == RunUi::AbortRetryIgnore)
    return RunUi::AnswerAbort;
  return Answer(text, style);
}

uint64_t TreeBytes(const std::string& root) {
  uint64_t total = 0;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      total += e.file_size();
  return total;
}

// One run over the archive (unspanned) or over the set cut at cut; returns the run's code.
int RunOnce(const std::vector<uint8_t>& bytes, uint8_t options, bool spanned, bool exeSegments, size_t cut);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2)
    return 0;
  Prepare();
  const uint8_t options = data[0];
  shape = ShapeTarget(data[1]);
  Reader rest{data + 2, data + size};
  std::vector<uint8_t> bytes = (options & 1) ? BuildArchive(rest) : std::vector<uint8_t>(data + 2, data + size);
  const bool spanned = (data[1] & 7) == PlainTarget && (data[1] & 8) != 0;
  if (!spanned) {
    RunOnce(bytes, options, false, false, 0);
    return 0;
  }
  const bool exeSegments = (data[1] & 0x10) != 0;
  int whole = -1;
  uint32_t wholeFiles = 0;
  std::vector<bool> uncuttable;
  if (options & 1) {
    whole = RunOnce(bytes, options, false, false, 0);
    wholeFiles = extractionRun.FilesUnzipped;
    uncuttable = UncuttablePlaces(bytes, (options & 4) != 0);
  }
  for (size_t cut : CutPlaces(bytes)) {
    const int code = RunOnce(bytes, options, true, exeSegments, cut);
    if (whole == 0 && !builtWithUnicodePath && !uncuttable[cut] && (code != 0 || extractionRun.FilesUnzipped != wholeFiles)) {
      fprintf(stderr, "cut at %zu of %zu: code %d, %u files; unspanned %u files\n", cut, bytes.size(), code,
              extractionRun.FilesUnzipped, wholeFiles);
      Fail("a set cut where a writer may cut it does not unzip as the archive does", runUiRecorder.LastText());
    }
  }
  return 0;
}

namespace {

int RunOnce(const std::vector<uint8_t>& bytes, uint8_t options, bool spanned, bool exeSegments, size_t cut) {
  const size_t size = bytes.size();

  std::error_code ignored;
  fs::remove_all(target, ignored);
  fs::remove_all(base + "/C:", ignored);
  fs::create_directory(target);
  fs::create_directory(base + "/C:");
  if (chdir(shape.cwd.c_str()) != 0)
    Fail("chdir", shape.cwd.c_str());
  FILE* f = fopen(archive.c_str(), "wb");
  if (!f)
    Fail("cannot write the archive", archive.c_str());
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
  std::string program = archive;
  if (spanned) {
    // Two disks: the archive cut at cut. Each holds its segment under the name the volume set
    // forms from the program's, IN.EXE or IN.ZIP; with ".ZIP" segments the first starts with
    // the spanning signature, and the program stays beside the first.
    static const uint8_t marker[4] = {'P', 'K', 7, 8};
    for (int n = 1; n <= 2; ++n) {
      const std::string disk = base + "/d" + std::to_string(n);
      fs::remove_all(disk, ignored);
      fs::create_directory(disk);
      FILE* segment = fopen((disk + (exeSegments ? "/IN.EXE" : "/IN.ZIP")).c_str(), "wb");
      if (!segment)
        Fail("cannot write a segment", disk.c_str());
      if (n == 1 && !exeSegments)
        fwrite(marker, 1, 4, segment);
      if (n == 1)
        fwrite(bytes.data(), 1, cut, segment);
      else
        fwrite(bytes.data() + cut, 1, bytes.size() - cut, segment);
      fclose(segment);
    }
    if (!exeSegments)
      fs::copy_file(archive, base + "/d1/IN.EXE", fs::copy_options::overwrite_existing);
    Insert(1);
    program = base + "/drive/IN.EXE";
  }

  runUiRecorder.Reset();
  ScopedHook answers(runUiRecorder.answerHook, spanned ? AnswerInSet : Answer);
  ScopedHook labels(HostPosix::VolumeLabelHook, ReadLabel);
  answerSeed = options >> 4;
  questions = 0;
  ScopedHook insideTarget(HostPosix::BeforeCreate, CheckInsideTarget);
  ScopedHook budget(HostPosix::WriteBudget, OutputBudget);
  ScopedHook drives(HostPosix::DriveTypeHook, DriveTypeOf);

  memset(config, 0, sizeof config);
  config[24] = uint8_t(size);  // totalUncompressed: small, to reach the percentage's corners
  process.SpannedFlag = spanned;
  process.ExeSegmentsFlag = exeSegments;
  process.OverwriteWithoutPrompt = (options & 2) != 0;
  process.HeldPassword = (options & 4) ? password : nullptr;
  process.MeterShown = (options & 8) != 0;
  snprintf(process.ProgramPath, PathBufferSize, "%s", program.c_str());
  snprintf(process.TargetFolder, TargetFolderSize, "%s", shape.folder.c_str());
  process.ArchiveFile = Host::Open(program.c_str(), Host::OpenReadDenyWrite);
  if (process.ArchiveFile == Host::FileError)
    Fail("cannot open the archive", program.c_str());

  int code = RecordWalker::Run();

  if (process.ArchiveFile != 0)  // a spanned run may end with no segment open
    Host::Close(process.ArchiveFile);
  process.ArchiveFile = 0;
  if (code < 0 || code > 2)
    Fail("run code out of range", "");
  if (extractionRun.OutputFile != 0 || extractionRun.RunInProgress)
    Fail("run left its state behind", "");
  if (TreeBytes(target) + TreeBytes(base + "/C:") > OutputBudget)
    Fail("output past its budget", "");
  for (const auto& e : fs::directory_iterator(base)) {
    std::string name = e.path().filename().string();
    if (name != "in.zip" && name != "out" && name != "C:" && name != "d1" && name != "d2" && name != "drive")
      Fail("something appeared beside the target folder", name.c_str());
  }
  return code;
}

}  // namespace
