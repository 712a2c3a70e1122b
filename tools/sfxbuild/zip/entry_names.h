#pragma once
// What Windows makes of the entries' names, for the builder's notes: names the self-extractor
// refuses (the stub's own rule, NameRules::IsSafe), names Windows cannot create or
// changes, and names that Windows takes for one and the same file.
#include <optional>
#include <string>
#include <vector>

// The name in single quotes, with control bytes, DEL and bytes above it written as \xNN, so
// that a hostile name cannot steer the terminal that shows a message and the line stays ASCII
// (the stub reads names in the ANSI code page, a terminal most often in UTF-8).
std::string QuotedName(const std::string& name);

// The name in UTF-16 as the self-extractor converts it on a system whose ANSI code page iconv
// calls codePage ("CP1252", "CP932", ...; "UTF-8" for code page 65001): a UTF-8 name (utf8,
// flag bit 11) from UTF-8 on every system, any other from that code page; nothing when it is
// no valid text there (the self-extractor refuses it then).
std::optional<std::u16string> WindowsName(const std::string& name, bool utf8, const char* codePage = "CP1252");

// Why the self-extractor refuses the name (the rule it applies, NameRules::IsSafe), or ""
// when it takes it.
std::string RefusalReason(const std::u16string& name);

// Every way the self-extractor refuses a stored name, one text each, completing "entry 'x' ":
// a UTF-8 name that is no valid UTF-8; a name refused on a Western system (code page 1252) or,
// for a name without flag bit 11, on a system of one of the other common code pages (932,
// 936, 949, 950, 65001), which read its bytes otherwise. Empty when it is taken everywhere.
std::vector<std::string> RefusalNotes(const std::string& name, bool utf8);

// Why Windows cannot create the file or folder of a name as it is written, or "" when it can:
// a component ending in a dot or a blank (Windows drops them, so the file gets another name).
std::string WindowsNameProblem(const std::u16string& name);

// The path Windows opens for a name: "/" for "\", trailing dots and blanks of every component
// dropped, letters folded to one case (the Latin, Greek and Cyrillic letters of the first
// code points). Two names with the same key name the same file or folder.
std::u16string WindowsKey(const std::u16string& name);

bool IsAscii(const std::string& text);

// Whether the bytes are UTF-8 as a strict decoder takes it: no overlong forms, no surrogates,
// nothing above U+10FFFF, no sequence cut short.
bool IsUtf8(const std::string& text);

// One line for each name the self-extractor will refuse, each name Windows cannot create,
// and each pair of file entries (or a file and a folder) that are one on Windows. utf8 says
// which names are UTF-8 (flag bit 11; none when empty); the others are read as a Western
// (1252) system reads them, and looked at in the other common code pages for refusals.
std::vector<std::string> EntryNameNotes(const std::vector<std::string>& names, const std::vector<bool>& utf8 = {});
