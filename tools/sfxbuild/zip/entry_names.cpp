/*
 * Judges ZIP entry names as Windows will see them and turns what it finds into notes for the user.
 * Each stored name is converted to UTF-16, through UTF-8 when flagged and otherwise through a code
 * page, with CP1252 mapped by its own table. It is then checked against NameRules for refusal and
 * checked part by part for trailing dots or blanks. Finally it is reduced to a case-folded key, so
 * that EntryNameNotes can find files that would land on one path or on a folder.
 */
#include "tools/sfxbuild/zip/entry_names.h"

#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

#include "archive/name_rules.h"
#include "archive/zip_records.h"

namespace {

// A trailing slash or backslash marks a folder entry; the empty name is no folder.
bool IsFolderName(const std::string& name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

// Code page 1252's bytes 80 to 9F; the others are the code points of the same value. Windows
// gives the five bytes that the code page leaves free the code points of their value too.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Returns nullopt for a name holding a NUL byte or bytes the code page cannot convert, but throws
// when iconv does not know the code page. CP1252 goes by table, so it never fails.
std::optional<std::u16string> FromCodePage(const std::string& name, const char* codePage) {
  if (name.find('\0') != std::string::npos) return std::nullopt;
  if (std::strcmp(codePage, "CP1252") == 0) {
    std::u16string wide;
    // Byte 0x80 becomes U+20AC from the table, while byte 0xE9 stays U+00E9.
    for (unsigned char c : name) wide += c >= 0x80 && c < 0xA0 ? Windows1252High[c - 0x80] : char16_t(c);
    return wide;
  }
  iconv_t converter = iconv_open("UTF-16LE", codePage);
  if (converter == iconv_t(-1)) throw std::runtime_error(std::string("iconv has no code page ") + codePage);
  // A buffer too small would make iconv fail, which only shows as nullopt.
  std::string out(name.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(name.data());
  char* to = &out[0];
  size_t inLeft = name.size(), outLeft = out.size();
  // A partial conversion counts as failure: iconv must report no error and consume all input.
  const bool converted = iconv(converter, &in, &inLeft, &to, &outLeft) != size_t(-1) && inLeft == 0;
  iconv_close(converter);
  if (!converted) return std::nullopt;
  std::u16string wide;
  // Rebuilds little-endian code units from the bytes iconv wrote, up to where it stopped.
  for (const char* p = out.data(); p < to; p += 2) wide += char16_t(uint8_t(p[0]) | uint8_t(p[1]) << 8);
  return wide;
}

// Upper case of the letters of the Latin-1, Latin Extended-A, Greek and Cyrillic blocks, as
// Windows compares names (a table of its own, close to this for these letters).
char16_t FoldCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return char16_t(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 0x20);
  // The capital of ÿ lies outside Latin-1, at U+0178.
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149) {
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // Lower case is mostly odd in this block, so 0x101 becomes 0x100; in 0x139 to 0x148 and 0x179
    // to 0x17E the pairs shift, so 0x13A becomes 0x139.
    if (oddUpper ? (c % 2 == 0) : (c % 2 == 1)) return char16_t(c - 1);
    return c;
  }
  // Final sigma, 0x3C2, is left as it is.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return char16_t(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 0x20);
  // These fold onto 0x400 to 0x40F; for example, 0x451 becomes 0x401.
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 0x50);
  return c;
}

bool IsSeparator16(char16_t c) { return NameRules::IsSeparator(c); }

}  // namespace

// Bytes outside printable ASCII show as \xHH, including each byte of a UTF-8 sequence, so café
// stored in UTF-8 quotes as 'caf\xC3\xA9'.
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

// Refuses lead bytes C0, C1 and F5 to FF, truncated sequences, overlong forms, surrogates and code
// points above U+10FFFF.
bool IsUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  while (p < end) {
    unsigned c = *p++;
    if (c < 0x80) continue;
    int more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
    if (more < 0 || end - p < more) return false;
    // The lead byte keeps 5, 4 or 3 payload bits: 0x3F >> 1 is 0x1F, >> 2 is 0x0F, >> 3 is 0x07.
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

// Returns nullopt when a name flagged UTF-8 is not valid UTF-8 or cannot be converted.
std::optional<std::u16string> WindowsName(const std::string& name, bool utf8, const char* codePage) {
  if (utf8 && !IsUtf8(name)) return std::nullopt;
  return FromCodePage(name, utf8 ? "UTF-8" : codePage);
}

// Returns empty when NameRules accepts the name. Otherwise it gives the first cause found: a
// refused character, then a device name in any part, else a catch-all.
std::string RefusalReason(const std::u16string& name) {
  if (NameRules::IsSafe(name.c_str(), false)) return "";
  for (char16_t c : name)
    if (NameRules::IsRefusedCharacter(c))
      return std::string("holds ") + (c == u':' ? "a colon" : c < 0x20 ? "a control character" : std::string("'") + char(c) + "'") +
             ", which Windows does not allow in names";
  size_t start = 0;
  // Using <= makes a trailing separator, or the empty name, yield one last empty part.
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator16(name[end])) ++end;
    if (NameRules::IsDeviceName(name.data() + start, uint32_t(end - start))) return "names a device";
    start = end + 1;
  }
  return "leads outside the target folder or names no file";
}

// A name refused as read, flagged UTF-8, or all ASCII gets at most one note. Otherwise its bytes
// are also read in each other listed code page, and every refusal there names that page.
std::vector<std::string> RefusalNotes(const std::string& name, bool utf8) {
  if (utf8 && !IsUtf8(name)) return {"is marked UTF-8 but is not valid UTF-8"};
  std::string reason = RefusalReason(*WindowsName(name, utf8));
  if (!reason.empty() || utf8 || IsAscii(name)) return reason.empty() ? std::vector<std::string>{} : std::vector{reason};
  // The same bytes read in another system's code page: no trail byte of a double-byte code
  // page separates folders there, but "COM" and A9 F6 is "COM" with a superscript one in 949.
  static const std::pair<const char*, const char*> others[] = {
      {"CP932", "932"}, {"CP936", "936"}, {"CP949", "949"}, {"CP950", "950"}, {"UTF-8", "65001"}};
  std::vector<std::string> notes;
  // A code page that cannot convert the bytes adds no note.
  for (const auto& [iconvName, number] : others) {
    std::optional<std::u16string> there = FromCodePage(name, iconvName);
    if (there && !(reason = RefusalReason(*there)).empty())
      notes.push_back(reason + " on a system with code page " + number);
  }
  return notes;
}

// Empty, '.' and '..' parts are skipped; any other part ending in a dot or blank, as in 'a/b. /c',
// gives the note.
std::string WindowsNameProblem(const std::u16string& name) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator16(name[end])) ++end;
    std::u16string component = name.substr(start, end - start);
    bool special = component.empty() || component == u"." || component == u"..";
    if (!special && (component.back() == u'.' || component.back() == u' '))
      return "has a part ending in a dot or a blank, which Windows drops (the file gets another name)";
    start = end + 1;
  }
  return "";
}

// '/Dir./File .txt ' gives 'DIR/FILE .TXT': the leading separator goes, trailing dots and blanks
// of each part go, and letters fold to upper case.
std::u16string WindowsKey(const std::u16string& name) {
  std::u16string key;
  size_t start = !name.empty() && IsSeparator16(name[0]) ? 1 : 0;  // one leading separator is dropped
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator16(name[end])) ++end;
    size_t last = end;
    while (last > start && (name[last - 1] == u'.' || name[last - 1] == u' ')) --last;
    if (last == start) last = end;  // ".", ".." and empty parts stay as they are
    for (size_t i = start; i < last; ++i) key += FoldCase(name[i]);
    if (end < name.size()) key += u'/';
    start = end + 1;
  }
  // Removes the '/' left by a trailing separator, so 'a/' and 'a' share the key 'A'.
  if (!key.empty() && key.back() == u'/') key.pop_back();
  return key;
}

// Notes come in two passes: first the refusals and trailing-dot problems of each name in order,
// then the collisions among the names that passed.
std::vector<std::string> EntryNameNotes(const std::vector<std::string>& names, const std::vector<bool>& utf8) {
  std::vector<std::string> notes;
  // The names as a Western system reads them; the notes quote them as stored.
  std::vector<std::optional<std::u16string>> wide(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    const bool flagged = i < utf8.size() && utf8[i];
    const std::vector<std::string> refusals = RefusalNotes(name, flagged);
    for (const std::string& refusal : refusals)
      notes.push_back("entry " + QuotedName(name) + " " + refusal + "; the self-extractor will refuse it and stop there");
    wide[i] = WindowsName(name, flagged);
    // Unconvertible or refused names leave the collision checks, since the self-extractor stops at
    // them anyway.
    if (!wide[i] || !RefusalReason(*wide[i]).empty()) {
      wide[i].reset();
      continue;
    }
    std::string problem = WindowsNameProblem(*wide[i]);
    if (!problem.empty()) notes.push_back("entry " + QuotedName(name) + " " + problem);
  }
  // Every folder a name stands in, and every file; a file meeting a folder or another file
  // under one key is a collision.
  std::map<std::u16string, std::string> files, folders;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!wide[i]) continue;
    const std::string& name = names[i];
    std::u16string key = WindowsKey(*wide[i]);
    // Each prefix before a '/' is a folder the name implies; emplace keeps the first entry that
    // named it, so that entry is quoted.
    for (size_t slash = key.find(u'/'); slash != std::u16string::npos; slash = key.find(u'/', slash + 1))
      folders.emplace(key.substr(0, slash), name);
    if (IsFolderName(name)) folders.emplace(key, name);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (IsFolderName(name) || !wide[i]) continue;
    std::u16string key = WindowsKey(*wide[i]);
    // The first file under a key stays, and each later one is reported against it.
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
