#include "tools/sfxbuild/commands/stub_run.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "archive/entry_input.h"
#include "archive/extraction_run.h"
#include "archive/record_signatures.h"
#include "archive/record_walker.h"
#include "image/message_catalog.h"
#include "inflate/archive_input.h"
#include "inflate/inflater.h"
#include "inflate/output_buffer.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/host_posix.h"
#include "runtime/messages.h"
#include "runtime/process_state.h"
#include "runtime/run_ui.h"
#include "runtime/run_ui_posix.h"
#include "runtime/scoped_hook.h"
#include "runtime/sfx_config.h"
#include "tools/sfxbuild/base/build_error.h"
#include "tools/sfxbuild/commands/arguments.h"
#include "tools/sfxbuild/image/config_block.h"

namespace fs = std::filesystem;

namespace {

// The drive of the run: which disk is in it, and what the run asked on the way.
struct Drive {
  fs::path folder;  // what the program's drive shows: links to the segments of the disk in it
  std::string base;  // the program's name up to its last "."
  std::vector<std::string> diskFolders;
  const std::vector<SetDisk>* disks;
  std::string programName;
  int inDrive = 0;
  std::string problem;
  std::vector<std::string> notes;
};
Drive* drive = nullptr;

// Disk n goes in: the drive shows its segment files under the names the self-extractor forms
// (the program's name with ".EXE" or ".ZIP"; Windows finds them whatever their case).
void Insert(int n) {
  runUiRecorder.Reset();  // the recorder keeps the first boxes only; what follows a change counts
  for (const fs::directory_entry& e : fs::directory_iterator(drive->folder)) fs::remove(e.path());
  drive->inDrive = n;
  const std::string& disk = drive->diskFolders[size_t(n - 1)];
  for (const std::string& name : {drive->programName, (*drive->disks)[size_t(n - 1)].segment}) {
    fs::path file = fs::absolute(fs::path(disk) / name);
    std::string lower = name.substr(name.rfind('.') + 1);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    fs::path link = drive->folder / (drive->base + (lower == "zip" ? ".ZIP" : ".EXE"));
    if (fs::exists(file) && !fs::exists(link)) fs::create_symlink(file, link);
  }
}

bool ReadLabel(const char*, char* label, uint32_t size) {
  const std::string& text = (*drive->disks)[size_t(drive->inDrive - 1)].label;
  if (text.empty()) return false;
  std::snprintf(label, size, "%s", text.c_str());
  return true;
}

std::string Prompt(unsigned number, int disk) {
  char text[MessageScratchSize];
  const char driveText[3] = {process.ProgramPath[0], ':', 0};
  Host::Format(text, sizeof text, MessageCatalog::Text(number), disk, driveText);
  return text;
}

// The person at the drive: the next disk goes in when it is asked for; a disk without a label
// that is the one asked for is taken as it is (Ignore); anything else the run shows is what
// verify reports, and it ends the run.
int Answer(const char* text, unsigned style) {
  const int disks = int(drive->diskFolders.size());
  if ((style & 0xF) == RunUi::AbortRetryIgnore) {
    // "Missing or has an incorrect label. Insert disk number N": the disk in the drive has no
    // label. When N is the next disk it goes in first and the label is read again (Retry).
    for (int wanted = 1; wanted <= disks + 1; ++wanted)
      if (Prompt(MsgWrongDisk, wanted) == text) {
        if (wanted == drive->inDrive + 1 && wanted <= disks) {
          Insert(wanted);
          return RunUi::AnswerRetry;
        }
        if (wanted == drive->inDrive) {
          drive->notes.push_back("disk " + std::to_string(wanted) +
                                 " has no label: the self-extractor asks about it, and Ignore takes it");
          return RunUi::AnswerIgnore;
        }
        break;
      }
    drive->problem = std::string("the self-extractor asks \"") + text + "\"";
    return RunUi::AnswerAbort;
  }
  if ((style & 0xF) == RunUi::OkCancel) {
    for (int wanted = 1; wanted <= disks + 1; ++wanted)
      if (Prompt(MsgInsertDisk, wanted) == text) {
        if (wanted == drive->inDrive + 1 && wanted <= disks) {
          Insert(wanted);
          return RunUi::AnswerOk;
        }
        drive->problem = "with disk " + std::to_string(drive->inDrive) + " of " + std::to_string(disks) +
                         " in the drive, the self-extractor asks for disk " + std::to_string(wanted);
        return RunUi::AnswerCancel;
      }
    drive->problem = std::string("the self-extractor asks \"") + text + "\"";
    return RunUi::AnswerCancel;
  }
  // Any other question (an overwrite question cannot come: the run overwrites) ends the run.
  drive->problem = std::string("the self-extractor asks \"") + text + "\"";
  return RunUi::AnswerCancel;
}

// The failure a run ended with: the last message box it showed (an error box needs no answer,
// so it never reaches Answer), with the entry it stopped at where it had shown one.
std::string Stopped(const char* text) {
  std::string shown = text;
  for (char& c : shown)
    if (c == '\n') c = ' ';
  const std::string at = extractionRun.DisplayName[0] ? std::string("at '") + extractionRun.DisplayName + "' " : "";
  return "the self-extractor stops " + at + "with \"" + shown + "\"";
}

// The blocks set-up gives the engine, once per process (those a test has given it already are
// kept); false when the catalogue does not load (which set-up reports as the header-corrupt
// failure).
bool PrepareEngine() {
  static int prepared = 0;
  if (prepared != 0) return prepared > 0;
  prepared = -1;
  RecordSignatures::Complete();
  if (!inflater.Window) inflater.Window = static_cast<uint8_t*>(Host::Allocate(WindowBlockSize));
  if (!archiveInput.Buffer) archiveInput.Buffer = static_cast<uint8_t*>(Host::Allocate(InputBufferSize));
  if (!outputBuffer.Buffer) outputBuffer.Buffer = static_cast<uint8_t*>(Host::Allocate(OutputBufferSize));
  if (!process.MessageScratch) process.MessageScratch = static_cast<char*>(Host::Allocate(MessageScratchSize));
  if (!inflater.Window || !archiveInput.Buffer || !outputBuffer.Buffer || !process.MessageScratch) return false;
  AbortPoint point;
  AbortPoint* outer = Failure::Current;
  Failure::Current = &point;
  if (setjmp(point.Where) == 0) {
    if (!MessageCatalog::Block) MessageCatalog::Load();
    prepared = 1;
  }
  Failure::Current = outer;
  return prepared > 0;
}

std::string ScratchFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // A short place: the target folder's length counts against the 260 characters of a path.
  std::string pattern = std::string(tmp && *tmp && std::strlen(tmp) < 40 ? tmp : "/tmp") + "/tvx-XXXXXX";
  if (!mkdtemp(pattern.data())) throw BuildError("cannot create a scratch folder in '" + pattern + "'");
  return pattern;
}


// What the run is given: the configuration block it reads, where the program and the target
// folder are, whether it reads a set, the password. Everything is put back when it goes.
class StubRunSetting {
 public:
  StubRunSetting(const uint8_t* block, const std::string& programPath, const std::string& target, bool spanned,
                 const std::optional<std::string>& password)
      : builtIn_(SfxConfig::Block) {
    SfxConfig::Block = block;
    const uint32_t flags = GetU32(block + SfxLayout::OptionFlags);
    std::snprintf(process.ProgramPath, PathBufferSize, "%s", programPath.c_str());
    std::snprintf(process.TargetFolder, PathBufferSize, "%s", target.c_str());
    process.SpannedFlag = spanned;
    process.ExeSegmentsFlag = (flags & SFX_EXE_SEGMENTS) != 0;
    process.OverwriteWithoutPrompt = true;
    process.MeterShown = false;
    process.HeldPassword = nullptr;
    if (password) {
      std::snprintf(held_, sizeof held_, "%s", password->c_str());
      process.HeldPassword = held_;
    }
    extractionRun.DisplayName[0] = 0;
    runUiRecorder.Reset();
  }
  ~StubRunSetting() {
    if (process.ArchiveFile != 0) Host::Close(process.ArchiveFile);
    process.ArchiveFile = 0;
    process.HeldPassword = nullptr;
    SfxConfig::Block = builtIn_;
  }
  StubRunSetting(const StubRunSetting&) = delete;
  StubRunSetting& operator=(const StubRunSetting&) = delete;

 private:
  const volatile uint8_t* builtIn_;
  char held_[LongestPassword + 1] = {};
};

// The outcome of a run that ended with code: the problem a person at the drive met, else the
// last box the run showed.
StubRunOutcome Outcome(int code, const std::string& driveProblem, const std::optional<std::string>& password) {
  StubRunOutcome outcome;
  outcome.filesUnzipped = extractionRun.FilesUnzipped;
  if (code != 0 || !driveProblem.empty()) {
    const char* last = runUiRecorder.LastText();
    const bool noPassword = driveProblem.empty() && std::strcmp(last, MessageCatalog::Text(MsgNoPassword)) == 0;
    outcome.verdict = noPassword && !password ? StubRunOutcome::NotChecked : StubRunOutcome::Bad;
    outcome.problem = !driveProblem.empty()                   ? driveProblem
                      : last[0]                               ? Stopped(last)
                      : code == 2 && runUiRecorder.shownCount == 0 ? std::string()
                                                                   : "the self-extractor's run ends with code " +
                                                                         std::to_string(code);
  }
  return outcome;
}

// The image's bytes as a file the run reads through its handle, in memory.
int MemoryFile(const Bytes& image) {
  const int file = memfd_create("image", MFD_CLOEXEC);
  if (file < 0) throw BuildError("cannot hold the image as a file in memory");
  for (size_t done = 0; done < image.size();) {
    const ssize_t n = write(file, image.data() + done, image.size() - done);
    if (n <= 0) {
      close(file);
      throw BuildError("cannot hold the image as a file in memory");
    }
    done += size_t(n);
  }
  lseek(file, 0, SEEK_SET);
  return file;
}



EntryList* listing = nullptr;  // the list the running walk fills

void Note(uint64_t unpackedSize) {
  ListedEntry entry;
  entry.header = extractionRun.EntryHeader;
  entry.name = extractionRun.StoredName;
  entry.packedSize = entryInput.Remaining;
  entry.unpackedSize = unpackedSize;
  entry.zip64 = extractionRun.EntryDescriptorSize == Zip64DescriptorSize;
  entry.disk = extractionRun.CurrentDisk;
  listing->entries.push_back(std::move(entry));
}

// The walk's step: the entry noted, its data left to the walk, which passes over it. A folder's
// data is passed over only when the folder unpacks to nothing, as the self-extractor's step
// leaves it; other data is walked as records.
void NoteEntry(uint64_t unpackedSize, bool) {
  Note(unpackedSize);
  const ListedEntry& entry = listing->entries.back();
  const bool folder = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
  if (folder && unpackedSize != 0) entryInput.Start(0);
}

template <typename Walk>
EntryList Listed(Walk walk) {
  EntryList list;
  listing = &list;
  struct Forget {
    ~Forget() { listing = nullptr; }
  } forget;
  StubRunOutcome outcome = walk();
  list.problem = outcome.problem;
  return list;
}

}  // namespace

StubRunOutcome WalkImage(const std::string& path, const Bytes& image, bool onDisk, RecordWalker::EntryStep step,
                         const std::optional<std::string>& password) {
  std::optional<ImageConfig> config = ReadImageConfig(image);
  if (!config) throw BuildError("'" + path + "' holds no configuration block");
  if (!PrepareEngine()) throw BuildError("the message catalogue does not load");
  uint8_t block[SfxLayout::Size];
  std::memcpy(block, &image[config->blockOffset], sizeof block);
  // The file itself where it can be opened, as the self-extractor opens it, its parts beside
  // it; else its bytes, the parts joined, as one file.
  int file = Host::FileError;
  if (onDisk && path.size() < PathBufferSize) file = Host::Open(path.c_str(), Host::OpenReadDenyNone);
  if (file == Host::FileError) {
    PutU32(block + SfxLayout::PartSize, 0);
    file = MemoryFile(image);
  }
  // A set's program read alone is read as one file too: the run asks for no disk.
  StubRunSetting setting(block, path, "", false, password);
  process.ArchiveFile = file;
  return Outcome(RecordWalker::Run(step), "", password);
}

StubRunOutcome RunOverSet(const std::vector<std::string>& diskFolders, const std::string& programName,
                          const Bytes& program, const std::vector<SetDisk>& disks,
                          const std::optional<std::string>& password, RecordWalker::EntryStep step) {
  std::optional<ImageConfig> config = ReadImageConfig(program);
  if (!config) throw BuildError("'" + programName + "' holds no configuration block");
  if (!PrepareEngine()) throw BuildError("the message catalogue does not load");
  const fs::path scratch = ScratchFolder();
  struct Remove {
    fs::path path;
    ~Remove() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } remove{scratch};

  Drive d;
  d.folder = scratch / "a";
  d.base = programName.substr(0, programName.rfind('.'));
  d.diskFolders = diskFolders;
  d.disks = &disks;
  d.programName = programName;
  fs::create_directories(d.folder);
  fs::create_directories(scratch / "o");
  const std::string programPath = (d.folder / programName).string();
  const std::string target = (scratch / "o").string();
  if (programPath.size() >= PathBufferSize || target.size() >= PathBufferSize)
    throw BuildError("the scratch folder's path is too long: '" + scratch.string() + "'");
  drive = &d;
  struct Forget {
    ~Forget() { drive = nullptr; }
  } forget;
  Insert(1);

  ScopedHook<decltype(HostPosix::VolumeLabelHook)> labels{HostPosix::VolumeLabelHook, ReadLabel};
  ScopedHook<decltype(RunUiRecorder::answerHook)> answers{runUiRecorder.answerHook, Answer};
  StubRunSetting setting(&program[config->blockOffset], programPath, target, true, password);
  process.ArchiveFile = 0;
  const int code = RecordWalker::Run(step);
  StubRunOutcome outcome = Outcome(code, d.problem, password);
  outcome.notes = d.notes;
  outcome.lastDisk = d.inDrive;
  return outcome;
}


EntryList ListEntries(const std::string& path, const Bytes& image, bool onDisk) {
  return Listed([&] { return WalkImage(path, image, onDisk, NoteEntry); });
}

EntryList ListSetEntries(const std::vector<std::string>& diskFolders, const std::string& programName,
                         const Bytes& program, const std::vector<SetDisk>& disks) {
  return Listed([&] { return RunOverSet(diskFolders, programName, program, disks, std::nullopt, NoteEntry); });
}
