#include "archive/target_path.h"

#include <cstring>

#include "archive/extraction_run.h"
#include "runtime/failure.h"
#include "runtime/host.h"
#include "runtime/process_state.h"
#include "runtime/report_message.h"
#include "runtime/run_ui.h"

namespace {

constexpr unsigned FolderAttribute = 0x10;  // FILE_ATTRIBUTE_DIRECTORY
constexpr uint32_t QuestionSize = 320;

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Superscript one, two and three in code page 1252: Windows reserves COM and LPT with them too.
constexpr char SuperscriptOne = char(0xB9), SuperscriptTwo = char(0xB2), SuperscriptThree = char(0xB3);

bool IsPortDigit(char c) {
  return (c >= '0' && c <= '9') || c == SuperscriptOne || c == SuperscriptTwo || c == SuperscriptThree;
}

bool SameLettersAnyCase(const char* text, const char* upper, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i)
    if (Upper(text[i]) != upper[i])
      return false;
  return true;
}

// The base name of a component (up to its first "." without trailing blanks) is one that
// Windows opens as a device in every folder: CON, PRN, AUX, NUL, CONIN$, CONOUT$, CLOCK$, and
// COM or LPT followed by a digit 0-9 or a superscript one, two or three.
bool IsDeviceName(const char* component, uint32_t length) {
  uint32_t base = 0;
  while (base < length && component[base] != '.')
    ++base;
  while (base > 0 && component[base - 1] == ' ')
    --base;
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* device : devices)
    if (strlen(device) == base && SameLettersAnyCase(component, device, base))
      return true;
  return base == 4 && IsPortDigit(component[3]) &&
         (SameLettersAnyCase(component, "COM", 3) || SameLettersAnyCase(component, "LPT", 3));
}

bool IsDotsAndBlanks(const char* component, uint32_t length) {
  if (length == 1 && component[0] == '.')
    return false;
  for (uint32_t i = 0; i < length; ++i)
    if (component[i] != '.' && component[i] != ' ')
      return false;
  return length > 0;
}

}  // namespace

bool TargetPath::IsSafeName(const char* name, bool targetEmpty) {
  if (strchr(name, ':'))
    return false;
  const char* p = name;
  if (IsSeparator(*p)) {
    if (targetEmpty)
      return false;
    ++p;  // Compose drops one leading separator
  }
  for (;;) {
    const char* start = p;
    while (*p != 0 && !IsSeparator(*p))
      ++p;
    uint32_t length = uint32_t(p - start);
    if (*p == 0) {
      // The last component names the file. Empty (the whole name empty, or a folder entry's
      // closing separator) or "." it would name the folder above it: a file entry "", "." or
      // "a/." would be written over the target folder or a folder in it.
      bool folderEntry = length == 0 && p != name;
      if (!folderEntry && (length == 0 || (length == 1 && *start == '.')))
        return false;
    } else if (length == 0) {
      return false;  // an empty component: "a//b", or a second leading separator
    }
    if (IsDotsAndBlanks(start, length) || IsDeviceName(start, length))
      return false;
    if (*p == 0)
      return true;
    ++p;
  }
}

bool TargetPath::FromUtf8(char* name) {
  for (const char* p = name; *p != 0; ++p)
    if (*p & 0x80)
      return Host::Utf8ToAnsi(name);
  return true;
}

void TargetPath::CheckName() {
  // A UTF-8 name is used in the ANSI code page, and the rule judges the converted name, the
  // one the file system will see. Messages show the name as stored.
  bool converted = !(extractionRun.EntryHeader.flags & ZipFlagUtf8) || FromUtf8(extractionRun.EntryPath);
  if (!converted || !IsSafeName(extractionRun.EntryPath, process.TargetFolder[0] == 0))
    ReportMessage(Win32Error::InvalidName, MsgCannotCreateFolder, extractionRun.DisplayName);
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

int TargetPath::Exists(const char* path, unsigned* folderPlace) {
  bool isFolder = false;
  if (!Host::Find(path, &isFolder))
    return 1;
  if (folderPlace && isFolder)
    *folderPlace = FolderAttribute;
  return 0;
}

int TargetPath::CreateFolder(const char* path) { return Host::CreateFolder(path) ? 0 : 1; }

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
  if (process.TargetFolder[0] != 0) {
    char work[WorkSize];
    strcpy(work, process.TargetFolder);
    AppendSeparator(work);
    const char* name = extractionRun.EntryPath;
    if (IsSeparator(*name))
      ++name;
    if (strlen(work) + strlen(name) > MaxPathLength)
      ReportMessage(Win32Error::FilenameTooLong, MsgNameTooLong);
    strcat(work, name);
    strcpy(extractionRun.EntryPath, work);
  }
  for (char* p = extractionRun.EntryPath; *p != 0; ++p)
    if (*p == '/')
      *p = '\\';
}

uint32_t TargetPath::WalkStart(const char* w) {
  uint32_t s = 0;
  if (w[0] == '\\' && w[1] == '\\') {
    s = 2;
    while (w[s] != 0 && !IsSeparator(w[s]))
      ++s;  // the server
    if (w[s] != 0) {
      ++s;
      while (w[s] != 0 && w[s] != '\\')
        ++s;  // the share
    }
  }
  if (IsSeparator(w[s]))
    ++s;
  return s;
}

void TargetPath::CreateFolders() {
  char w[WorkSize];
  size_t nameLength = strlen(extractionRun.EntryPath);
  if (nameLength > 0 && IsSeparator(extractionRun.EntryPath[nameLength - 1])) {
    // A folder entry's stored name under the target folder. As in Compose, one leading
    // separator is left out: kept, it would put an empty component into the walk (C:\Out\\a),
    // whose "C:\Out\" no folder search finds and no folder creation can make.
    const char* name = extractionRun.EntryPath;
    size_t targetLength = strlen(process.TargetFolder);
    if (targetLength > 0 && IsSeparator(*name)) {
      ++name;
      --nameLength;
    }
    bool addSeparator = targetLength > 0 && !IsSeparator(process.TargetFolder[targetLength - 1]);
    if (targetLength + addSeparator + nameLength > MaxPathLength)
      ReportMessage(Win32Error::FilenameTooLong, MsgNameTooLong);
    strcpy(w, process.TargetFolder);
    if (addSeparator)
      strcat(w, "\\");
    strcat(w, name);
  } else {
    strcpy(w, extractionRun.EntryPath);
  }

  if (w[0] != 0 && w[1] == ':' && !DriveIsValid(w)) {
    w[1] = 0;
    ReportMessage(Win32Error::InvalidDrive, MsgInvalidDrive, w);
  }

  uint32_t s = WalkStart(w);
  const uint32_t end = uint32_t(FileNamePart(w) - w);
  while (s < end) {
    while (!IsSeparator(w[s]))
      ++s;
    w[s] = 0;
    bool bareDrive = w[1] == ':' && w[2] == 0;
    if (Exists(w, nullptr) == 1 && !bareDrive && CreateFolder(w) == 1)
      ReportMessage(Failure::CallError(Win32Error::AccessDenied), MsgCannotCreateFolder, w);
    w[s] = '\\';
    ++s;
  }
}

int TargetPath::ConfirmOverwrite() {
  if (process.OverwriteWithoutPrompt)
    return 1;
  if (Exists(extractionRun.EntryPath, nullptr) == 1)
    return 1;
  // Nobody to ask: a silent run without a policy keeps the file, as the safer of the two.
  if (process.SkipExisting || process.Silent)
    return 0;
  if (process.MeterShown)
    RunUi::RefreshMeter(true, extractionRun.ProgressPercent());
  strcpy(extractionRun.DisplayName, extractionRun.EntryPath);
  char question[QuestionSize];
  Host::Format(question, QuestionSize, MessageCatalog::Text(MsgOverwriteQuestion), extractionRun.DisplayName);
  int answer = RunUi::Show(question, RunUi::YesNoCancel);
  if (answer == RunUi::AnswerCancel)
    Failure::Cancel(1);
  return answer == RunUi::AnswerYes ? 1 : 0;
}
