#pragma once
// Settings and texts that start-up, the main dialog and the run share. One instance, `process`.
#include <cstdint>

constexpr uint32_t PathBufferSize = 261;  // 260 characters and the NUL

struct ProcessState {
  char ProgramPath[PathBufferSize];   // the program file, with its long file name
  char TargetFolder[PathBufferSize];  // where the run unzips to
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
