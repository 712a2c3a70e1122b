#pragma once
// What Windows makes of the entries' names, for the builder's notes: names the self-extractor
// refuses (the stub's own rule, TargetPath::IsSafeName), names Windows cannot create or
// changes, and names that Windows takes for one and the same file.
#include <optional>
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

bool IsAscii(const std::string& text);

// Whether the bytes are UTF-8 as a strict decoder takes it: no overlong forms, no surrogates,
// nothing above U+10FFFF, no sequence cut short.
bool IsUtf8(const std::string& text);

// The name as the self-extractor uses it on a Western system (ANSI code page 1252): a UTF-8
// name (utf8, flag bit 11) converted exactly, any other as stored; nothing when the
// self-extractor refuses the UTF-8 name there (not valid UTF-8, or a character 1252 lacks).
std::optional<std::string> WesternName(const std::string& name, bool utf8);

// One line for each name the self-extractor will refuse, each name Windows cannot create,
// and each pair of file entries (or a file and a folder) that are one on Windows. utf8 says
// which names are UTF-8 (flag bit 11; none when empty); they are judged as a Western (1252)
// system converts them, and those it cannot convert are pointed out.
std::vector<std::string> EntryNameNotes(const std::vector<std::string>& names, const std::vector<bool>& utf8 = {});
