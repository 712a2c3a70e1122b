#pragma once
// The command line: the tail behind the program name, "-info", the first switch, and the
// switches of unattended use around it.
#include <cstdint>

// The command line behind the program name. The name ends at the next double quote when it
// begins with one, else at the next blank; that one character is stepped over, so after a
// quoted name the tail usually begins with a blank. Empty when there is nothing behind it.
char* FindCommandTail(char* commandLine);

// True when "-info" stands anywhere in the tail, exactly in these letters, also inside a word.
bool HasInfoSwitch(const char* tail);

// Looks at the first "-" or "/" of the tail only. The word behind it is upper-cased in place
// (bit 5 cleared up to the next blank); a word beginning with noAutoWord clears
// process.AutoMode; one beginning with autoWord sets it and takes what follows the keyword
// and its blanks as the folder (between double quotes when it opens with one) into
// process.TargetFolder. A folder longer than TargetFolderSize - 1 characters is refused: TargetFolder is
// emptied and the result is false, so that automatic mode cannot unzip anywhere else (the
// dialog then offers no default and stops at its empty folder field). True otherwise.
bool ParseOptions(char* tail, const char* autoWord, const char* noAutoWord);

// The switches of unattended use. Each is a whole word: "-" or "/" and its name in any case.
//
//   -silent  -overwrite  -skip  -?  -password:TEXT  -log:FILE
//
// TEXT and FILE run to the next blank, or, when they open with a double quote, to the next one.
// They are read in a run of such words at the start of the tail, and again behind the switch
// that ParseOptions reads when that switch ends before the tail does: behind "-noauto", a lone
// "-auto", and "-auto" with its folder in double quotes. Everything else keeps the meaning it
// had: the first other "-" or "/" is ParseOptions' switch, an unquoted -auto folder runs to the
// end of the tail, and whatever stands behind an unknown switch is ignored.
struct CommandSwitches {
  enum Policy : uint8_t { Ask, OverwriteAll, KeepAll };
  bool silent;
  bool help;
  bool noAuto;             // ParseOptions' switch is "-noauto" (the image's silence is off too)
  Policy policy;           // the last of -overwrite and -skip
  char* password;          // in the tail, passwordLength bytes; null when not given
  uint32_t passwordLength;
  char* log;               // in the tail, logLength bytes; null when not given
  uint32_t logLength;
  char* rest;              // where ParseOptions reads the tail on
};

// Reads the tail without changing it.
CommandSwitches ReadSwitches(char* tail);
