#include "archive/volume_set.h"

#include <cstdarg>
#include <cstring>

#include "archive/extraction_run.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/part_set.h"
#include "runtime/process_state.h"
#include "runtime/run_ui.h"
#include "runtime/messages.h"

uint16_t VolumeSet::DiskNumber(const char* label) {
  for (uint32_t i = 0; i < LabelPrefixLength; ++i)
    if (label[i] != LabelPrefix[i])
      return NoDisk;
  // The separator is the first "." or blank; the number is the first run of digits behind it.
  const char* p = label + LabelPrefixLength;
  while (*p != '.' && *p != ' ')
    if (*p++ == 0)
      return NoDisk;
  while (unsigned(*p - '0') > 9)
    if (*p++ == 0)
      return NoDisk;
  uint16_t number = 0;
  while (unsigned(*p - '0') <= 9)
    number = uint16_t(number * 10 + (*p++ - '0'));
  return number;
}

uint16_t VolumeSet::ReadDiskNumber(const char* root) {
  char label[LabelSize];
  if (!Host::VolumeLabel(root, label, LabelSize))
    return NoDisk;
  label[LabelSize - 1] = 0;
  return DiskNumber(label);
}

void VolumeSet::SegmentName(char* name, bool exeNaming) {
  strcpy(PartSet::CopyProgramPath(name), exeNaming ? ".EXE" : ".ZIP");
}

namespace {

// A disk prompt answered Abort or Cancel; a silent run answers every prompt so, since it cannot
// wait for a disk.
uint32_t WrongDiskCode() { return process.Silent ? Win32Error::WrongDisk : Win32Error::Cancelled; }

// Catalogue message number, formatted with the values into MessageScratch, as a question.
int Ask(unsigned style, unsigned number, ...) {
  va_list values;
  va_start(values, number);
  Host::FormatList(process.MessageScratch, MessageScratchSize, MessageCatalog::Text(number), values);
  va_end(values);
  return RunUi::Show(process.MessageScratch, style);
}

}  // namespace

void VolumeSet::RequestDisk(uint16_t wanted) {
  if (process.ArchiveFile != 0) {
    Host::Close(process.ArchiveFile);
    process.ArchiveFile = 0;
  }
  // The label is read from the root of the program's drive; the prompts name the drive.
  const char letter = process.ProgramPath[0];
  const char root[4] = {letter, ':', '\\', 0};
  const char drive[3] = {letter, ':', 0};
  for (;;) {
    uint16_t found = ReadDiskNumber(root);
    if (found == NoDisk) {
      const int answer = Ask(RunUi::IconQuestion | RunUi::AbortRetryIgnore, MsgWrongDisk, int(wanted));
      if (answer == RunUi::AnswerAbort)
        Failure::Cancel(2, WrongDiskCode());
      if (answer != RunUi::AnswerIgnore)
        continue;  // Retry: the label is read again
      found = wanted;
    }
    extractionRun.CurrentDisk = found;
    if (found == wanted)
      break;
    const int answer = wanted == LastDisk ? Ask(RunUi::OkCancel, MsgInsertLastDisk, drive)
                                          : Ask(RunUi::OkCancel, MsgInsertDisk, int(wanted), drive);
    if (answer != RunUi::AnswerOk)
      Failure::Cancel(2, WrongDiskCode());
  }
  char name[PathBufferSize + 4];
  // Set-up reads the program file itself from disk 1, whatever the naming of the segments.
  SegmentName(name, !extractionRun.RunInProgress || process.ExeSegmentsFlag);
  const int file = Host::Open(name, Host::OpenReadDenyWrite);
  if (file == Host::FileError)
    Failure::HeaderCorrupt();
  process.ArchiveFile = file;
}
