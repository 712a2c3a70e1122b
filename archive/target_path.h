#pragma once
// Target paths: an entry's stored name becomes a path under TargetFolder, the folders along it
// are created, and an existing file is overwritten, asked about, or left alone. Also the small
// path utilities that the main dialog and the folder defaults use.
//
// Names and TargetFolder may separate folders with "\" or "/"; a composed path has "\" only.
// A run's names and paths are UTF-16 (the system's wide calls take every name); a stored name
// that could lead outside the target folder is refused before anything is created for it
// (NameRules::IsSafe), and no composed path is longer than MaxPathLength.
#include <cstdint>

#include "archive/extraction_run.h"

struct TargetPath {
  static constexpr uint32_t PathSize = EntryPathSize;        // characters of EntryPath
  static constexpr uint32_t MaxPathLength = PathSize - 1;    // the longest composed path

  // The entry steps, in the order in which the record walker calls them.

  // The stored name (extractionRun.StoredName) into EntryPath in UTF-16: from UTF-8 when utf8
  // (flag bit 11, or the Unicode Path field), else from the system's ANSI code page. Refuses
  // it (message 32 with the name) when it is no valid text there or not NameRules::IsSafe.
  static void CheckName(bool utf8);
  // EntryPath: the name -> the target path under TargetFolder, for file and folder entries
  // alike: one leading separator dropped, every "/" made "\". A path longer than
  // MaxPathLength is refused with message 50.
  static void Compose();
  // Creates every missing folder along EntryPath: all of a folder entry's (closing separator),
  // all but the last part of a file's. Failures are fatal (messages 45, 32).
  static void CreateFolders();
  // 1: write the file; 0: leave it alone. Asks only when a file is there and no policy
  // decides: OverwriteWithoutPrompt writes, SkipExisting and a silent run keep the file.
  // Cancel unwinds the run with code 1. The file of a name that is free, unless the entry is
  // encrypted, is made here and left open in OutputFile for the entry's output.
  static int ConfirmOverwrite();
  // DisplayName: a path or name in UTF-8 for the messages; one too long for DisplayName shows
  // "..." and as much of its end as fits.
  static void ShowName(const char16_t* path);

  // Where the folder walk of CreateFolders starts in w: behind a UNC path's server and share
  // (which are never tested or created) or behind a leading separator.
  static uint32_t WalkStart(const char16_t* w);
  // Behind the last separator, looking from the last character down to the second; the whole
  // text when there is none.
  static uint32_t FileNamePart(const char16_t* text);

  // The utilities. Each works on a NUL-terminated 8-bit text.
  static bool IsSeparator(char c) { return c == '\\' || c == '/'; }
  // Behind the last separator, looking from the last character down to the second; the whole
  // text when there is none.
  static char* FileNamePart(char* text);
  static const char* FileNamePart(const char* text) { return FileNamePart(const_cast<char*>(text)); }
  // Appends "\" unless the text is not empty and already ends with a separator.
  static void AppendSeparator(char* text);
  // Removes a closing "\" from a text longer than 2 characters unless "\" or ":" stands before it.
  static void StripSeparator(char* text);
  // True when a file or folder is there; for a folder, 0x10 goes to folderPlace (when given;
  // otherwise, and when nothing is there, it is left as the caller set it).
  static bool Exists(const char* path, unsigned* folderPlace);
  // True when the folder was created (false when it could not be, or something is there).
  static bool CreateFolder(const char* path);
  // 1 when the drive named by the first character is a drive with a root.
  static int DriveIsValid(const char* path);
  // Makes path the current folder (a closing "\" is left out for the call): 0 on success, 1 not.
  static int ChangeFolder(char* path);
};
