#include "archive/volume_set.h"

#include <cstring>

#include "archive/extraction_run.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/process_state.h"
#include "runtime/run_ui.h"
#include "archive/target_path.h"
#include "runtime/messages.h"

uint16_t VolumeSet::DiskNumber(const char* label) {
  for (int i = 0; i < 7; ++i)
    if (label[i] != "PKBACK#"[i])
      return NoDisk;
  // The separator is the first "." or blank; the number is the first run of digits behind it.
  const char* p = label + 7;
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
  strcpy(name, process.ProgramPath);
  // The file name's own extension: a "." in a folder's name is not one.
  char* p = TargetPath::FileNamePart(name);
  char* dot = nullptr;
  for (; *p != 0; ++p)
    if (*p == '.')
      dot = p;
  strcpy(dot ? dot : p, exeNaming ? ".EXE" : ".ZIP");
}

void VolumeSet::RequestDisk(uint16_t wanted, bool exeNaming) {
  if (process.ArchiveFile != 0) {
    Host::Close(process.ArchiveFile);
    process.ArchiveFile = 0;
  }
  // The label is read from the root of the program's drive; the prompts name the drive.
  const char letter = process.ProgramPath[0];
  const char root[4] = {letter, ':', '\\', 0};
  const char drive[3] = {letter, ':', 0};
  char* const text = process.MessageScratch;
  for (;;) {
    uint16_t found = ReadDiskNumber(root);
    if (found == NoDisk) {
      Host::Format(text, MessageScratchSize, MessageCatalog::Text(MsgWrongDisk), int(wanted));
      const int answer = RunUi::Show(text, RunUi::IconQuestion | RunUi::AbortRetryIgnore);
      if (answer == RunUi::AnswerAbort)
        Failure::Unwind(2);
      if (answer != RunUi::AnswerIgnore)
        continue;  // Retry: the label is read again
      found = wanted;
    }
    extractionRun.CurrentDisk = found;
    if (found == wanted)
      break;
    if (wanted == LastDisk)
      Host::Format(text, MessageScratchSize, MessageCatalog::Text(MsgInsertLastDisk), drive);
    else
      Host::Format(text, MessageScratchSize, MessageCatalog::Text(MsgInsertDisk), int(wanted), drive);
    if (RunUi::Show(text, RunUi::OkCancel) != RunUi::AnswerOk)
      Failure::Unwind(2);
  }
  char name[PathBufferSize + 4];
  SegmentName(name, exeNaming);
  const int file = Host::Open(name, Host::OpenReadDenyWrite);
  if (file == Host::FileError)
    Failure::HeaderCorrupt();
  process.ArchiveFile = file;
}
