// What Windows reads from a program's version resource, the way Explorer's Details tab does:
// GetFileVersionInfo and VerQueryValue, never the resource bytes themselves.
#include "driver.h"

namespace driver {

namespace {

const wchar_t* const kVersionKeys[] = {L"CompanyName", L"FileDescription", L"FileVersion", L"LegalCopyright",
                                       L"ProductName", L"ProductVersion"};

std::wstring Dotted(DWORD high, DWORD low) {
  wchar_t text[48];
  wsprintfW(text, L"%u.%u.%u.%u", HIWORD(high), LOWORD(high), HIWORD(low), LOWORD(low));
  return text;
}

}  // namespace

// "versioninfo FILE": one line with the fixed file and product versions and every text of the
// first translation's string table that the file holds.
bool CommandVersionInfo(Command& command) {
  if (command.words.size() != 2) return command.Usage("versioninfo FILE");
  std::wstring path = FromUtf8(command.words[1]);
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return command.Fail("no version resource in " + command.words[1]);
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
    return command.Fail("GetFileVersionInfo failed for " + command.words[1]);
  Line line("versioninfo");
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
    line.Add("fixedfile", Dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS));
    line.Add("fixedproduct", Dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
  }
  struct Translation {
    WORD language, codePage;
  }* translations = nullptr;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                      &length) || length < sizeof *translations)
    return command.Fail("no translation in the version resource");
  line.Number("language", translations->language).Number("codepage", translations->codePage);
  for (const wchar_t* key : kVersionKeys) {
    wchar_t query[96];
    wsprintfW(query, L"\\StringFileInfo\\%04x%04x\\%s", translations->language, translations->codePage, key);
    wchar_t* value = nullptr;
    if (VerQueryValueW(block.data(), query, reinterpret_cast<void**>(&value), &length) && value)
      line.Add(ToUtf8(key).c_str(), std::wstring(value));
  }
  line.Print();
  return true;
}

}  // namespace driver
