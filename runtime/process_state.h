#pragma once
// Settings and texts that start-up, the main dialog and the run share. One instance, `process`.
#include <cstdint>

constexpr uint32_t PathBufferSize = 261;  // 260 characters and the NUL
// The target folder may be longer than MAX_PATH: the run uses long paths where needed.
constexpr uint32_t TargetFolderSize = 1024;

struct ProcessState {
  char ProgramPath[PathBufferSize];   // the program file, with its long file name
  char TargetFolder[TargetFolderSize];  // where the run unzips to, in the ANSI code page
  char* MessageScratch;               // 500 bytes: messages are formatted here
  char* HeldPassword;                 // the last confirmed password, or none
  int ArchiveFile;                    // the program file (or a segment); 0 while none is open
  bool SpannedFlag;
  bool ExeSegmentsFlag;
  bool OverwriteWithoutPrompt;
  bool SkipExisting;                  // existing files are kept without a question
  bool Silent;                        // no window of any kind: questions answered by policy
  bool ExitFromCommand;               // the exit code is the waited-for command's own
  bool AutoMode;
  bool BrowseAvailable;
  bool MeterShown;                    // the meter is visible instead of the status line
};

constexpr uint32_t MessageScratchSize = 500;

extern ProcessState process;
