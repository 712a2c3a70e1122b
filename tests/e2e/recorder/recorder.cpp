// tvxrecorder: records how it was started and ends at once. Each start appends one line to the
// file named like the program itself with ".log" behind it (setup.exe writes setup.exe.log):
//
//   line=<the command line>\tfolder=<the current folder>\r\n
//
// in UTF-8, with "\" written "\\" and tab, CR and LF as "\t", "\r" and "\n". The file is opened
// for appending and shared, so that several starts in a row leave one line each.
//
// Three environment variables change that, for a program started from a folder that goes away
// afterwards: TVXRECORDER_LOG names the file to append to instead, TVXRECORDER_SLEEP a number of
// milliseconds to wait before ending (the record is written first), TVXRECORDER_EXIT the exit
// code to end with.
#include <windows.h>

#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string out(size_t(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
  out.resize(size_t(size - 1));
  return out;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

// The number in an environment variable, or fallback when it is not set.
int NumberVariable(const wchar_t* name, int fallback) {
  wchar_t value[32];
  DWORD length = GetEnvironmentVariableW(name, value, 32);
  if (length == 0 || length >= 32) return fallback;
  return _wtoi(value);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wchar_t self[MAX_PATH + 8];
  DWORD length = GetEnvironmentVariableW(L"TVXRECORDER_LOG", self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 1;
    lstrcatW(self, L".log");
  }
  wchar_t folder[MAX_PATH];
  if (GetCurrentDirectoryW(MAX_PATH, folder) == 0) folder[0] = L'\0';

  std::string record = "line=" + Escaped(Utf8(GetCommandLineW())) + "\tfolder=" + Escaped(Utf8(folder)) + "\r\n";
  HANDLE file = CreateFileW(self, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  BOOL ok = WriteFile(file, record.data(), DWORD(record.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || written != record.size()) return 1;
  Sleep(DWORD(NumberVariable(L"TVXRECORDER_SLEEP", 0)));
  return NumberVariable(L"TVXRECORDER_EXIT", 0);
}
