#pragma once
// The command line: the tail behind the program name, "-info", and the first switch.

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
