#include "archive/target_path.h"

#include <cstring>

#include "archive/extraction_run.h"
#include "archive/name_rules.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/process_state.h"
#include "runtime/report_message.h"
#include "runtime/run_ui.h"

namespace {

constexpr unsigned FolderAttribute = 0x10;  // FILE_ATTRIBUTE_DIRECTORY
constexpr uint32_t QuestionSize = 320;

uint32_t Length(const char16_t* text) {
  uint32_t n = 0;
  while (text[n] != 0)
    ++n;
  return n;
}

}  // namespace

void TargetPath::CheckName(bool utf8) {
  const unsigned codePage = utf8 ? Host::CodePageUtf8 : Host::CodePageAnsi;
  const char* stored = extractionRun.StoredName;
  const bool converted = Host::ToWide(codePage, stored, extractionRun.EntryPath, PathSize, true) != 0 || stored[0] == 0;
  if (!converted)
    Host::ToWide(codePage, stored, extractionRun.EntryPath, PathSize, false);  // shown, never used
  ShowName(extractionRun.EntryPath);
  if (!converted || !NameRules::IsSafe(extractionRun.EntryPath, process.TargetFolder[0] == 0))
    ReportMessage(Win32Error::InvalidName, MsgCannotCreateFolder, extractionRun.DisplayName);
}

void TargetPath::ShowName(const char16_t* path) {
  if (Host::ToUtf8(path, extractionRun.DisplayName, PathBufferSize) != 0 || path[0] == 0)
    return;
  // Too long for DisplayName: "..." and the end, as many characters as fit in any script.
  constexpr uint32_t TailCharacters = (PathBufferSize - 1 - 3) / 3;
  const char16_t* tail = path + Length(path) - TailCharacters;
  if (*tail >= 0xDC00 && *tail <= 0xDFFF)
    ++tail;  // never the second half of a pair alone
  memcpy(extractionRun.DisplayName, "...", 3);
  Host::ToUtf8(tail, extractionRun.DisplayName + 3, PathBufferSize - 3);
}

uint32_t TargetPath::FileNamePart(const char16_t* text) {
  for (uint32_t i = Length(text); i-- > 1;)
    if (NameRules::IsSeparator(text[i]))
      return i + 1;
  return 0;
}

char* TargetPath::FileNamePart(char* text) {
  for (uint32_t i = uint32_t(strlen(text)); i-- > 1;)
    if (IsSeparator(text[i]))
      return text + i + 1;
  return text;
}

void TargetPath::AppendSeparator(char* text) {
  size_t length = strlen(text);
  if (length == 0 || !IsSeparator(text[length - 1])) {
    text[length] = '\\';
    text[length + 1] = 0;
  }
}

void TargetPath::StripSeparator(char* text) {
  size_t length = strlen(text);
  if (length > 2 && text[length - 1] == '\\' && text[length - 2] != '\\' && text[length - 2] != ':')
    text[length - 1] = 0;
}

bool TargetPath::Exists(const char* path, unsigned* folderPlace) {
  bool isFolder = false;
  if (!Host::Find(path, &isFolder))
    return false;
  if (folderPlace && isFolder)
    *folderPlace = FolderAttribute;
  return true;
}

bool TargetPath::CreateFolder(const char* path) { return Host::CreateFolder(path); }

int TargetPath::DriveIsValid(const char* path) {
  const char root[4] = {path[0], ':', '\\', 0};
  return Host::DriveType(root) > 1 ? 1 : 0;
}

int TargetPath::ChangeFolder(char* path) {
  size_t length = strlen(path);
  bool cut = length > 3 && path[length - 1] == '\\';
  if (cut)
    path[length - 1] = 0;
  bool changed = Host::SetCurrentFolder(path);
  if (cut)
    path[length - 1] = '\\';
  return changed ? 0 : 1;
}

void TargetPath::Compose() {
  char16_t* path = extractionRun.EntryPath;
  char16_t target[TargetFolderSize + 1];
  uint32_t t = Host::ToWide(Host::CodePageAnsi, process.TargetFolder, target, TargetFolderSize, false);
  if (t > 0 && !NameRules::IsSeparator(target[t - 1]))
    target[t++] = u'\\';
  const char16_t* name = path;
  if (t > 0 && NameRules::IsSeparator(*name))
    ++name;
  const uint32_t nameLength = Length(name);
  if (t + nameLength > MaxPathLength)
    ReportMessage(Win32Error::FilenameTooLong, MsgNameTooLong);
  memmove(path + t, name, (nameLength + 1) * sizeof(char16_t));
  memcpy(path, target, t * sizeof(char16_t));
  for (char16_t* p = path; *p != 0; ++p)
    if (*p == u'/')
      *p = u'\\';
}

uint32_t TargetPath::WalkStart(const char16_t* w) {
  uint32_t s = 0;
  if (w[0] == u'\\' && w[1] == u'\\') {
    s = 2;
    while (w[s] != 0 && !NameRules::IsSeparator(w[s]))
      ++s;  // the server
    if (w[s] != 0) {
      ++s;
      while (w[s] != 0 && w[s] != u'\\')
        ++s;  // the share
    }
  }
  if (NameRules::IsSeparator(w[s]))
    ++s;
  return s;
}

// The walk puts a NUL behind each folder of EntryPath in turn and the separator back after it.
// What the last walk of the run made sure of is asked again only at its deepest point: when
// the deepest folder that the path shares with it is still there, so is every folder above it,
// and the walk goes on below it; when it has gone (someone removed it meanwhile), the walk
// starts at the drive, as it does for the first path of a run.
void TargetPath::CreateFolders() {
  char16_t* w = extractionRun.EntryPath;
  uint32_t s = WalkStart(w);
  const uint32_t end = FileNamePart(w);
  // The last walk's path is kept with its closing "\", and composed paths separate with "\"
  // alone: the "\" before the first difference closes the deepest folder both share. The
  // server and share of a UNC path are never asked about; a bare drive ("C:", its current
  // folder) that is there is a valid drive.
  const char16_t* known = extractionRun.KnownFolder();
  uint32_t same = 0;
  while (same < extractionRun.KnownFolderLength && w[same] == known[same])
    ++same;
  while (same > 0 && w[same - 1] != u'\\')
    --same;
  if (same > s + 1) {
    w[same - 1] = 0;
    const bool there = Host::FindWide(w, nullptr);
    w[same - 1] = u'\\';
    if (!there)
      same = 0;
  } else {
    same = 0;
  }
  if (same == 0 && w[0] != 0 && w[1] == u':') {
    const char root[4] = {char(w[0] < 0x80 ? w[0] : '?'), ':', '\\', 0};
    if (Host::DriveType(root) <= 1) {
      w[1] = 0;
      ShowName(w);
      ReportMessage(Win32Error::InvalidDrive, MsgInvalidDrive, extractionRun.DisplayName);
    }
  }
  while (s < end) {
    while (!NameRules::IsSeparator(w[s]))
      ++s;
    w[s] = 0;
    const bool bareDrive = w[1] == u':' && w[2] == 0;
    if (s >= same && !bareDrive && !Host::FindWide(w, nullptr) && !Host::CreateFolderWide(w)) {
      const uint32_t error = Failure::CallError(Win32Error::AccessDenied);
      ShowName(w);
      ReportMessage(error, MsgCannotCreateFolder, extractionRun.DisplayName);
    }
    w[s] = u'\\';
    ++s;
  }
  memcpy(extractionRun.KnownFolder(), w, end * sizeof(char16_t));
  extractionRun.KnownFolderLength = end;
}

int TargetPath::ConfirmOverwrite() {
  if (process.OverwriteWithoutPrompt)
    return 1;
  // Where the name is free the file is made at once, by the one call that looks and creates (a
  // look for a name that is not there costs a search of its folder, under Wine as much as the
  // creation). An encrypted entry's file is made only once its password fits, so its name is
  // looked for; so is a name the creation did not take.
  if (!extractionRun.EncryptedFlag) {
    const int file = Host::CreateNewWide(extractionRun.EntryPath);
    if (file != Host::FileError) {
      extractionRun.OutputFile = file;
      return 1;
    }
  }
  if (!Host::FindWide(extractionRun.EntryPath, nullptr))
    return 1;
  // Nobody to ask: a silent run without a policy keeps the file, as the safer of the two.
  if (process.SkipExisting || process.Silent)
    return 0;
  if (process.MeterShown)
    RunUi::RefreshMeter(true, extractionRun.ProgressPercent());
  ShowName(extractionRun.EntryPath);
  char question[QuestionSize];
  Host::Format(question, QuestionSize, MessageCatalog::Text(MsgOverwriteQuestion), extractionRun.DisplayName);
  int answer = RunUi::Show(question, RunUi::YesNoCancel | RunUi::Utf8Text);
  if (answer == RunUi::AnswerCancel)
    Failure::Cancel(1);
  return answer == RunUi::AnswerYes ? 1 : 0;
}
