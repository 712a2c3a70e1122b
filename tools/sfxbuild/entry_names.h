#pragma once
// What Windows makes of the entries' names, for the builder's notes: names the self-extractor
// refuses (the stub's own rule, TargetPath::IsSafeName), names Windows cannot create or
// changes, and names that Windows takes for one and the same file.
#include <string>
#include <vector>

// The name in single quotes, with control bytes, DEL and bytes above it written as \xNN, so
// that a hostile name cannot steer the terminal that shows a message and the line stays ASCII
// (the stub reads names in the ANSI code page, a terminal most often in UTF-8).
std::string QuotedName(const std::string& name);

// Why Windows cannot create the file or folder of a stored name as it is written, or "" when
// it can: a byte of 1 to 31, one of ? * < > | ", or a component ending in a dot or a blank
// (Windows drops them, so the file gets another name).
std::string WindowsNameProblem(const std::string& name);

// The path Windows opens for a stored name: "/" for "\", trailing dots and blanks of every
// component dropped, letters folded to one case (ASCII and the letters of code page 1252).
// Two names with the same key name the same file or folder.
std::string WindowsKey(const std::string& name);

// One line for each name the self-extractor will refuse, each name Windows cannot create,
// and each pair of file entries (or a file and a folder) that are one on Windows.
std::vector<std::string> EntryNameNotes(const std::vector<std::string>& names);
