#include "tools/sfxbuild/commands/set_run.h"

#include <cctype>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>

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
#include "tools/sfxbuild/image/image_reader.h"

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
// so it never reaches Answer), with the entry it stopped at.
std::string Stopped(const char* text) {
  std::string shown = text;
  for (char& c : shown)
    if (c == '\n') c = ' ';
  const std::string at = extractionRun.DisplayName[0] ? std::string("'") + extractionRun.DisplayName + "' " : "";
  return "the self-extractor stops at " + at + "with \"" + shown + "\"";
}

// The blocks set-up gives the engine, once per process; false when the catalogue does not load
// (which set-up reports as the header-corrupt failure). verify's check of single images points
// the decoder at a window of its own; a run gets this one back.
uint8_t* window = nullptr;

bool PrepareEngine() {
  static int prepared = 0;
  if (prepared != 0) return prepared > 0;
  prepared = -1;
  RecordSignatures::Complete();
  window = static_cast<uint8_t*>(Host::Allocate(WindowBlockSize));
  inflater.Window = window;
  archiveInput.Buffer = static_cast<uint8_t*>(Host::Allocate(InputBufferSize));
  outputBuffer.Buffer = static_cast<uint8_t*>(Host::Allocate(OutputBufferSize));
  process.MessageScratch = static_cast<char*>(Host::Allocate(MessageScratchSize));
  if (!window || !archiveInput.Buffer || !outputBuffer.Buffer || !process.MessageScratch) return false;
  AbortPoint point;
  AbortPoint* outer = Failure::Current;
  Failure::Current = &point;
  if (setjmp(point.Where) == 0) {
    MessageCatalog::Load();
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

}  // namespace

SetRunOutcome RunOverSet(const std::vector<std::string>& diskFolders, const std::string& programName,
                         const Bytes& program, const std::vector<SetDisk>& disks,
                         const std::optional<std::string>& password) {
  std::optional<ImageConfig> config = ReadImageConfig(program);
  if (!config || config->blockOffset + SfxLayout::Size > program.size())
    throw BuildError("'" + programName + "' holds no configuration block");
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
  runUiRecorder.Reset();
  inflater.Window = window;
  const volatile uint8_t* const builtIn = SfxConfig::Block;
  SfxConfig::Block = &program[config->blockOffset];
  std::snprintf(process.ProgramPath, PathBufferSize, "%s", programPath.c_str());
  std::snprintf(process.TargetFolder, PathBufferSize, "%s", target.c_str());
  process.SpannedFlag = true;
  process.ExeSegmentsFlag = (config->optionFlags & SFX_EXE_SEGMENTS) != 0;
  process.OverwriteWithoutPrompt = true;
  process.MeterShown = false;
  char held[LongestPassword + 1] = {};
  process.HeldPassword = nullptr;
  if (password) {
    std::snprintf(held, sizeof held, "%s", password->c_str());
    process.HeldPassword = held;
  }
  process.ArchiveFile = 0;

  const int code = RecordWalker::Run();
  if (process.ArchiveFile != 0) Host::Close(process.ArchiveFile);
  process.ArchiveFile = 0;
  process.HeldPassword = nullptr;
  SfxConfig::Block = builtIn;
  inflater.Window = nullptr;

  SetRunOutcome outcome;
  outcome.notes = d.notes;
  outcome.filesUnzipped = extractionRun.FilesUnzipped;
  outcome.lastDisk = d.inDrive;
  if (code != 0 || !d.problem.empty()) {
    const char* last = runUiRecorder.LastText();
    const bool noPassword = d.problem.empty() && std::strcmp(last, MessageCatalog::Text(MsgNoPassword)) == 0;
    outcome.verdict = noPassword && !password ? SetRunOutcome::NotChecked : SetRunOutcome::Bad;
    outcome.problem = !d.problem.empty() ? d.problem
                      : last[0]          ? Stopped(last)
                                         : "the self-extractor's run ends with code " + std::to_string(code);
  }
  return outcome;
}
