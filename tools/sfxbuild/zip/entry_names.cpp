#include "tools/sfxbuild/zip/entry_names.h"

#include <cstdio>
#include <cstring>
#include <map>

#include "archive/target_path.h"
#include "archive/zip_records.h"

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

bool IsAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

bool IsUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    unsigned c = *p++;
    if (c < 0x80) continue;
    int more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
    if (more < 0 || end - p < more) return false;
    unsigned code = c & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = code << 6 | (p[i] & 0x3F);
    }
    p += more;
    if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
  }
  return true;
}

std::optional<std::string> WesternName(const std::string& name, bool utf8) {
  if (!utf8) return name;
  if (name.size() > MaxNameLength || name.find('\0') != std::string::npos) return std::nullopt;
  char text[TargetPath::MaxPathLength + 1];
  std::memcpy(text, name.c_str(), name.size() + 1);
  if (!TargetPath::FromUtf8(text)) return std::nullopt;
  return std::string(text);
}

std::string WindowsNameProblem(const std::string& name) {
  for (unsigned char c : name) {
    if (c >= 1 && c < 0x20) return "holds a control character, which Windows does not allow in names";
    if (std::string("?*<>|\"").find(char(c)) != std::string::npos)
      return std::string("holds '") + char(c) + "', which Windows does not allow in names";
  }
  size_t start = 0;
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

std::vector<std::string> EntryNameNotes(const std::vector<std::string>& names, const std::vector<bool>& utf8) {
  std::vector<std::string> notes;
  // The names as a Western system writes them; the notes quote them as stored.
  std::vector<std::string> western(names.size());
  std::vector<bool> convertible(names.size(), true);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    std::optional<std::string> converted = WesternName(name, i < utf8.size() && utf8[i]);
    if (!converted) {
      convertible[i] = false;
      notes.push_back("entry " + QuotedName(name) +
                      (IsUtf8(name) ? " has a character that a Western system (code page 1252) has no exact form "
                                      "for; the self-extractor will refuse it there and stop"
                                    : " is marked UTF-8 but is not valid UTF-8; the self-extractor will refuse it "
                                      "and stop there"));
      continue;
    }
    western[i] = *converted;
    if (!TargetPath::IsSafeName(western[i].c_str(), false)) {
      notes.push_back("entry " + QuotedName(name) +
                      " leads outside the target folder, names no file or names a device; "
                      "the self-extractor will refuse it and stop there");
    } else {
      std::string problem = WindowsNameProblem(western[i]);
      if (!problem.empty()) notes.push_back("entry " + QuotedName(name) + " " + problem);
    }
  }
  // Every folder a name stands in, and every file; a file meeting a folder or another file
  // under one key is a collision.
  std::map<std::string, std::string> files, folders;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!convertible[i]) continue;
    const std::string& name = names[i];
    std::string key = WindowsKey(western[i]);
    for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
      folders.emplace(key.substr(0, slash), name);
    if (IsFolderName(name)) folders.emplace(key, name);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (IsFolderName(name) || !convertible[i]) continue;
    std::string key = WindowsKey(western[i]);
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
