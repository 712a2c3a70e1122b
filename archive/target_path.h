#pragma once
// Target paths: an entry's stored name becomes a path under TargetFolder, the folders along it
// are created, and an existing file is overwritten, asked about, or left alone. Also the small
// path utilities that the main dialog and the folder defaults use.
//
// Names and TargetFolder may separate folders with "\" or "/"; a composed file path has "\"
// only. A stored name that could lead outside the target folder is refused before anything is
// created for it (IsSafeName), and no composed path is longer than MaxPathLength.
#include <cstdint>

struct TargetPath {
  static constexpr uint32_t WorkSize = 520;       // the work texts of the composition and the walk
  static constexpr uint32_t MaxPathLength = 260;  // what EntryPath and DisplayName can hold

  // The entry steps, in the order in which the record walker calls them.

  // A name stored in UTF-8 (flag bit 11) in the ANSI code page, in place: true when it is
  // plain ASCII (left as it is) or converts exactly (Host::Utf8ToAnsi).
  static bool FromUtf8(char* name);
  // Turns a UTF-8 name (flag bit 11 of EntryHeader) in EntryPath into the ANSI code page
  // (FromUtf8), then refuses it (message 32 with DisplayName, the name as stored) when that
  // fails or the name is not IsSafeName.
  static void CheckName();
  // EntryPath: stored name -> target path of a file entry. A path longer than MaxPathLength
  // is refused with message 50.
  static void Compose();
  // Creates every missing folder along EntryPath (a folder entry's stored name, recognised by
  // its closing separator, or a composed file path). Failures are fatal (messages 45, 32, 50).
  static void CreateFolders();
  // 1: write the file; 0: leave it alone. Asks only when a file is there and no policy
  // decides: OverwriteWithoutPrompt writes, SkipExisting and a silent run keep the file.
  // Cancel unwinds the run with code 1.
  static int ConfirmOverwrite();

  // A stored name is safe when, placed under the target folder, it stays there, names a file
  // or folder below it and names no device: no ":" anywhere (drive letters, streams), no
  // component made of dots and blanks only except ".", no empty component (one leading
  // separator and, for a folder entry, the closing one excepted), a file entry's last
  // component neither empty nor "." (the name "", ".", "a/."), no leading separator when
  // there is no target folder, and no component whose base name is CON, PRN, AUX, NUL,
  // CONIN$, CONOUT$, CLOCK$, COM0-COM9 or LPT0-LPT9, or COM or LPT with a superscript 1, 2 or 3
  // of code page 1252 (bytes B9, B2, B3); any case, with or without an extension.
  static bool IsSafeName(const char* name, bool targetEmpty);

  // Where the folder walk of CreateFolders starts in W: behind a UNC path's server and share
  // (which are never tested or created) or behind a leading separator.
  static uint32_t WalkStart(const char* w);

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
  // 1 when nothing is there, 0 when a file or folder is; for a folder, 0x10 goes to folderPlace
  // (when given; otherwise it is left as the caller set it).
  static int Exists(const char* path, unsigned* folderPlace);
  // 0 on success, 1 on failure.
  static int CreateFolder(const char* path);
  // 1 when the drive named by the first character is a drive with a root.
  static int DriveIsValid(const char* path);
  // Makes path the current folder (a closing "\" is left out for the call): 0 on success, 1 not.
  static int ChangeFolder(char* path);
};
