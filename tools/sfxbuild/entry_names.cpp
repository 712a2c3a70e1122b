/*
 * Turns a list of archive entry names into readable notes on how Windows will treat them. Each
 * name is first checked on its own, against the stub's refusal rule and then WindowsNameProblem.
 * WindowsKey then reduces every name to the path Windows would open, and names that meet under one
 * key are reported as collisions. Names are only reported, never changed or dropped.
 */
#include "tools/sfxbuild/entry_names.h"

#include <cstdio>
#include <map>

#include "archive/target_path.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsFolderName(const std::string& name) { return !name.empty() && IsSeparator(name.back()); }

// Code page 1252: a-z, the accented small letters E0-FE (but F7, the division sign), and
// s, oe and z with caron and y with diaeresis, each to its capital.
unsigned char FoldCase(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
  }
}

}  // namespace

std::string QuotedName(const std::string& name) {
  std::string quoted = "'";
  for (unsigned char c : name) {
    // Bytes below 0x20 and from 0x7F up are written as \xNN, so the name a, ESC, b comes out as
    // 'a\x1Bb'.
    if (c < 0x20 || c >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      quoted += escape;
    } else {
      quoted += char(c);
    }
  }
  return quoted + "'";
}

std::string WindowsNameProblem(const std::string& name) {
  for (unsigned char c : name) {
    if (c >= 1 && c < 0x20) return "holds a control character, which Windows does not allow in names";
    if (std::string("?*<>|\"").find(char(c)) != std::string::npos)
      return std::string("holds '") + char(c) + "', which Windows does not allow in names";
  }
  size_t start = 0;
  // The <= makes the part after the last separator count too. Empty parts, which come from doubled
  // or trailing separators, are passed over as special, as are . and ..
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    std::string component = name.substr(start, end - start);
    bool special = component.empty() || component == "." || component == "..";
    if (!special && (component.back() == '.' || component.back() == ' '))
      return "has a part ending in a dot or a blank, which Windows drops (the file gets another name)";
    start = end + 1;
  }
  return "";
}

std::string WindowsKey(const std::string& name) {
  std::string key;
  size_t start = !name.empty() && IsSeparator(name[0]) ? 1 : 0;  // one leading separator is dropped
  // Example: \Docs\Read me. (with a trailing dot and blank) gives DOCS/READ ME. The name a/ gives
  // A/, and its closing slash is dropped below, so the folder a/ and the file a share the key A.
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    size_t last = end;
    while (last > start && (name[last - 1] == '.' || name[last - 1] == ' ')) --last;
    if (last == start) last = end;  // ".", ".." and empty parts stay as they are
    for (size_t i = start; i < last; ++i) key += char(FoldCase(static_cast<unsigned char>(name[i])));
    if (end < name.size()) key += '/';
    start = end + 1;
  }
  if (!key.empty() && key.back() == '/') key.pop_back();
  return key;
}

std::vector<std::string> EntryNameNotes(const std::vector<std::string>& names) {
  std::vector<std::string> notes;
  for (const std::string& name : names) {
    if (!TargetPath::IsSafeName(name.c_str(), false)) {
      notes.push_back("entry " + QuotedName(name) +
                      " leads outside the target folder, names no file or names a device; "
                      "the self-extractor will refuse it and stop there");
    } else {
      std::string problem = WindowsNameProblem(name);
      if (!problem.empty()) notes.push_back("entry " + QuotedName(name) + " " + problem);
    }
  }
  // Every folder a name stands in, and every file; a file meeting a folder or another file
  // under one key is a collision.
  std::map<std::string, std::string> files, folders;
  // A folder key comes from every prefix ending at a slash, as well as from names that are folders
  // themselves. So the file a and the entry a/b collide even when no entry a/ exists. emplace
  // keeps the first name seen for a key.
  for (const std::string& name : names) {
    std::string key = WindowsKey(name);
    for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
      folders.emplace(key.substr(0, slash), name);
    if (IsFolderName(name)) folders.emplace(key, name);
  }
  for (const std::string& name : names) {
    if (IsFolderName(name)) continue;
    std::string key = WindowsKey(name);
    // A repeated key is reported against the first name that took it, so three equal names give
    // two notes. Only a file new to the map is compared with the folders.
    auto [file, fresh] = files.emplace(key, name);
    if (!fresh) {
      notes.push_back("entries " + QuotedName(file->second) + " and " + QuotedName(name) +
                      " are the same file on Windows, where names differ not by case or by dots and "
                      "blanks at their end; the second is written over the first (or asked about)");
    } else if (auto folder = folders.find(key); folder != folders.end()) {
      notes.push_back("file entry " + QuotedName(name) + " and the folder of entry " + QuotedName(folder->second) +
                      " are the same name on Windows; the self-extractor will stop at one of them");
    }
  }
  return notes;
}
