// tvxdriver: the command line, the script of commands and the result lines.
//
//   tvxdriver COMMAND ARGS... [; COMMAND ARGS...]...
//
// Commands run in order; the first that fails prints an "error" line and ends the script with
// exit code 1 (2 for a mistake in the command itself). See `kUsage` for the commands.
#include "driver.h"

#include <cstdio>
#include <cstdlib>

namespace driver {

namespace {

// Printed to standard error after an unknown command, or when the line holds nothing but the
// program's own name; each row gives a command, its words and its options.
const char kUsage[] =
    "usage: tvxdriver COMMAND ARGS... [; COMMAND ARGS...]...\n"
    "  A word behind a lone -- is taken as it is (a text that starts with -- or is ;).\n"
    "  HWND is a handle (0x... or decimal) or @ for the window last reported by wait/find/child;\n"
    "  ID is a control id of that window, 0 for the window itself.\n"
    "  list [--all]                             top-level windows (visible ones unless --all)\n"
    "  wait TITLE|* [--class C] [--text-contains S] [--owner HWND] [--with-id ID] [--hidden]\n"
    "       [--timeout MS]                      the frontmost match, waited for (10 s by default);\n"
    "                                           TITLE may end in * (a prefix)\n"
    "  find TITLE|* [same options]              like wait, without waiting\n"
    "  waitgone HWND [--timeout MS]             until the window is destroyed or hidden\n"
    "  texts HWND                               the window and every descendant\n"
    "  child HWND ID                            one control\n"
    "  gettext HWND ID\n"
    "  waittext HWND ID TEXT [--contains] [--timeout MS]\n"
    "  settext HWND ID TEXT                     WM_SETTEXT\n"
    "  check HWND ID | visible HWND ID | enabled HWND ID\n"
    "  focus HWND                               focus, active and capture of the window's thread\n"
    "  click HWND ID                            BM_CLICK posted to a button\n"
    "  command HWND ID                          WM_COMMAND (ID, BN_CLICKED) posted to HWND\n"
    "  type HWND ID TEXT                        one WM_CHAR per character\n"
    "  key HWND ID VK [--down]                  WM_KEYDOWN and WM_KEYUP (VK: number or name)\n"
    "  lclick|rclick|dblclick HWND ID [X Y]     mouse messages posted at a point of the client area\n"
    "  post HWND ID MSG WPARAM LPARAM           any message, posted\n"
    "  realclick HWND ID [X Y] [--right]        the mouse moved there and clicked (SendInput)\n"
    "  realkey VK... [--to HWND] [--down|--up] key presses through SendInput, to the focus\n"
    "                                           (--down: held until a realkey --up)\n"
    "  screenshot HWND|0 FILE.bmp               24-bit picture of the window (0: the screen)\n"
    "  pixel HWND ID X Y                        colour of one pixel of a control's client area\n"
    "  drawtext W H FACE CHARSET POINTS TEXT FILE.bmp  a reference picture of a text label\n"
    "  launch COMMANDLINE [--cwd DIR] [--timeout MS]  run a program with exactly this command line,\n"
    "                                           wait for it and report its exit code\n"
    "  kill PID                                 end a program that launch started\n"
    "  hold PATH [--for MS]                     open a file without sharing and keep it so\n"
    "                                           (60 s by default); prints \"held\" once open\n"
    "  pause HWND MS                            stop the thread of a window for MS ms, then let it go on\n"
    "  mountdrive LETTER UNIXFOLDER [--type T]  define the drive anew over the folder through Wine's\n"
    "                                           mount manager (T: removable by default, fixed, cdrom,\n"
    "                                           ...); link, type and label change together\n"
    "  mountdrive LETTER --remove               take the drive away\n"
    "  drive LETTER                             the drive's type, volume label and folder\n"
    "  versioninfo FILE                         the version resource as GetFileVersionInfo and\n"
    "                                           VerQueryValue read it\n"
    "  sleep MS\n";

// The window that "@" stands for. wait and find set it to the top-level window they report, and
// child sets it to the control. It stays null until one of them succeeds, and it carries over from
// one command of the script to the next.
HWND rememberedWindow = nullptr;

// One row of the command table: a command's first word and its function, which returns false after
// it sets the command's failure text.
struct Handler {
  const char* name;
  bool (*run)(Command&);
};

// Takes exactly one non-negative number, read as ParseNumber reads it, so "sleep 0x3e8" waits as
// long as "sleep 1000".
bool CommandSleep(Command& command) {
  long long ms = 0;
  if (command.words.size() != 2 || !ParseNumber(command.words[1], &ms) || ms < 0)
    return command.Usage("sleep MS");
  Sleep((DWORD)ms);
  return true;
}

// RunOne searches this table from the top, and the first entry with the name wins. wait and find
// share CommandWait, which tells them apart by words[0]; lclick, rclick and dblclick share
// CommandMouse.
const Handler kHandlers[] = {
    {"list", CommandList},         {"wait", CommandWait},         {"find", CommandWait},
    {"waitgone", CommandWaitGone}, {"texts", CommandTexts},       {"child", CommandChild},
    {"gettext", CommandGetText},   {"waittext", CommandWaitText}, {"settext", CommandSetText},
    {"check", CommandCheck},       {"visible", CommandVisible},   {"enabled", CommandEnabled},
    {"focus", CommandFocus},       {"click", CommandClick},       {"command", CommandPostCommand},
    {"type", CommandType},         {"key", CommandKey},           {"lclick", CommandMouse},
    {"rclick", CommandMouse},      {"dblclick", CommandMouse},    {"post", CommandPost},
    {"realclick", CommandRealClick}, {"realkey", CommandRealKey}, {"screenshot", CommandScreenshot},
    {"pixel", CommandPixel},       {"launch", CommandLaunch},     {"kill", CommandKill},
    {"sleep", CommandSleep},       {"hold", CommandHold},         {"pause", CommandPause},
    {"drawtext", CommandDrawText}, {"mountdrive", CommandMountDrive},
    {"drive", CommandDrive},       {"versioninfo", CommandVersionInfo},
};

// Options that take a value; every other "--name" is a plain switch.
bool TakesValue(const std::string& option) {
  // main takes the word after such an option as its value even when that word starts with -- or is
  // ";". If the option is the last word, it gets no value and Option falls back.
  return option == "--class" || option == "--text-contains" || option == "--owner" ||
         option == "--timeout" || option == "--to" || option == "--with-id" ||
         option == "--cwd" || option == "--for" || option == "--type";
}

// The usual Windows rules: blanks separate words, double quotes group, 2n backslashes before a
// quote give n backslashes and a quote that groups, 2n+1 give n and a literal quote.
std::vector<std::wstring> SplitCommandLine(const wchar_t* line) {
  std::vector<std::wstring> words;
  const wchar_t* p = line;
  for (;;) {
    while (*p == L' ' || *p == L'\t') ++p;
    if (!*p) break;
    std::wstring word;
    bool quoted = false;
    // A blank ends a word only outside quotes, so "a b"c gives the single word a bc.
    while (*p && (quoted || (*p != L' ' && *p != L'\t'))) {
      if (*p == L'\\') {
        size_t slashes = 0;
        // Backslashes count only before a quote: a, three backslashes, a quote and b give a\"b,
        // while a\\b with no quote after it keeps both backslashes.
        while (*p == L'\\') { ++slashes; ++p; }
        if (*p == L'"') {
          word.append(slashes / 2, L'\\');
          if (slashes % 2) { word += L'"'; ++p; }
        } else {
          word.append(slashes, L'\\');
        }
      } else if (*p == L'"') {
        // Inside quotes, a doubled quote gives one literal quote and quoting stays on, so "x""y"
        // yields x"y.
        if (quoted && p[1] == L'"') { word += L'"'; p += 2; continue; }
        quoted = !quoted;
        ++p;
      } else {
        word += *p++;
      }
    }
    // A word is pushed even when empty, so a bare "" on the line gives an empty word.
    words.push_back(word);
  }
  return words;
}

// Returns 0 on success, 2 when the handler marks a usage mistake or the name is unknown, and 1 for
// any other failure. Each error goes out twice: as an "error" result line on standard output and
// as plain text on standard error.
int RunOne(Command& command) {
  const std::string& name = command.words[0];
  for (const Handler& handler : kHandlers) {
    if (name != handler.name) continue;
    if (handler.run(command)) return 0;
    Line("error").Add("command", name).Add("message", command.failure).Print();
    WriteErr("tvxdriver: " + name + ": " + command.failure + "\n");
    return command.usage ? 2 : 1;
  }
  Line("error").Add("command", name).Add("message", "unknown command").Print();
  WriteErr("tvxdriver: unknown command " + name + "\n" + kUsage);
  return 2;
}

}  // namespace

// ---- result lines ------------------------------------------------------------------------

std::string ToUtf8(const std::wstring& text) {
  // An empty text skips the conversion calls. Otherwise the first call measures the UTF-8 size in
  // bytes and the second fills a string of exactly that size; because the length is passed
  // explicitly, no terminator is counted.
  if (text.empty()) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], size, nullptr, nullptr);
  return out;
}

std::wstring FromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
  std::wstring out(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], size);
  return out;
}

// A result line starts with its kind, and each Add appends a tab, the key, "=" and the escaped
// value, giving for example "window\thwnd=0x00010086\tvisible=1"; Print adds the newline.
Line::Line(const char* kind) : text_(kind) {}

Line& Line::Add(const char* key, const std::string& value) {
  text_ += '\t';
  text_ += key;
  text_ += '=';
  // Escaping keeps a value on one line and free of tabs: a tab becomes \t, a backslash \\, and
  // byte 0x01 becomes \x01. Bytes from 0x80 up pass unchanged, so UTF-8 text survives. Keys are
  // not escaped.
  for (unsigned char c : value) {
    switch (c) {
      case '\\': text_ += "\\\\"; break;
      case '\t': text_ += "\\t"; break;
      case '\r': text_ += "\\r"; break;
      case '\n': text_ += "\\n"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char hex[8];
          wsprintfA(hex, "\\x%02x", c);
          text_ += hex;
        } else {
          text_ += (char)c;
        }
    }
  }
  return *this;
}

Line& Line::Number(const char* key, long long value) {
  char text[32];
  wsprintfA(text, "%ld", (long)value);
  return Add(key, std::string(text));
}

Line& Line::Hex(const char* key, unsigned long value) {
  char text[32];
  wsprintfA(text, "0x%08lX", value);
  return Add(key, std::string(text));
}

Line& Line::Handle(const char* key, const void* handle) {
  char text[32];
  // Widened to 64 bits before printing, so handle 0x10086 prints as 0x00010086; ParseNumber reads
  // that text back to the same handle.
  std::snprintf(text, sizeof text, "0x%08llX", (unsigned long long)(UINT_PTR)handle);
  return Add(key, std::string(text));
}

void Line::Print() { WriteOut(text_ + "\n"); }

// WriteFile goes straight to the standard handle, so nothing waits in a stdio buffer of this
// process.
static void WriteHandle(DWORD which, const std::string& bytes) {
  DWORD written = 0;
  WriteFile(GetStdHandle(which), bytes.data(), (DWORD)bytes.size(), &written, nullptr);
}

void WriteOut(const std::string& bytes) { WriteHandle(STD_OUTPUT_HANDLE, bytes); }
void WriteErr(const std::string& bytes) { WriteHandle(STD_ERROR_HANDLE, bytes); }

// ---- arguments ---------------------------------------------------------------------------

bool Command::Has(const char* option) const {
  for (size_t i = 0; i < options.size(); ++i)
    if (options[i] == option) return true;
  return false;
}

std::string Command::Option(const char* option, const char* fallback) const {
  // Returns the word after the first occurrence of the option. Because the loop stops at i + 1 <
  // size, an option stored last has no value and yields the fallback.
  for (size_t i = 0; i + 1 < options.size(); ++i)
    if (options[i] == option) return options[i + 1];
  return fallback;
}

long long Command::NumberOption(const char* option, long long fallback) {
  // An absent or empty value gives the fallback. An unreadable one records a usage failure and
  // returns 0, so callers test command.failure after reading their options.
  std::string word = Option(option, "");
  if (word.empty()) return fallback;
  long long value = 0;
  if (!ParseNumber(word, &value)) Usage(std::string(option) + " wants a number, not " + word);
  return value;
}

bool ParseNumber(const std::string& word, long long* value) {
  const char* p = word.c_str();
  // Reads an optional minus, then an optional 0x or 0X: "-0x10" gives -16 and "12" gives 12, while
  // "", "-", "0x", "+5", "1.5" and "ff" without 0x are refused. *value is written only on success.
  bool negative = *p == '-';
  if (negative) ++p;
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) { base = 16; p += 2; }
  if (!*p) return false;
  unsigned long long result = 0;
  for (; *p; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9') digit = *p - '0';
    else if (base == 16 && *p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
    else if (base == 16 && *p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
    else return false;
    result = result * base + digit;
  }
  *value = negative ? -(long long)result : (long long)result;
  return true;
}

void RememberWindow(HWND window) { rememberedWindow = window; }

// Accepts "@" or any number ParseNumber reads. A bad word is a usage mistake (exit 2), and a
// number that names no window is a run failure (exit 1). Handle 0, or mayBeGone set to true, skips
// the IsWindow test.
bool WindowArgument(Command& command, size_t index, HWND* window, bool mayBeGone) {
  if (index >= command.words.size()) return command.Usage("a window handle is missing");
  const std::string& word = command.words[index];
  long long value = 0;
  if (word == "@") {
    *window = rememberedWindow;
    if (!*window) return command.Usage("@ names no window yet");
  } else if (ParseNumber(word, &value)) {
    *window = (HWND)(UINT_PTR)value;
  } else {
    return command.Usage("not a window handle: " + word);
  }
  if (*window && !mayBeGone && !IsWindow(*window)) return command.Fail("no such window: " + word);
  return true;
}

// Id 0 names the window itself. Any other id is looked up with GetDlgItem among the window's
// direct children; a missing control is a run failure, not a usage mistake.
bool ControlArgument(Command& command, HWND window, size_t index, HWND* control) {
  if (index >= command.words.size()) return command.Usage("a control id is missing");
  long long id = 0;
  if (!ParseNumber(command.words[index], &id)) return command.Usage("not a control id: " + command.words[index]);
  if (id == 0) {
    *control = window;
    return true;
  }
  *control = GetDlgItem(window, (int)id);
  if (!*control) return command.Fail("window has no control " + command.words[index]);
  return true;
}

}  // namespace driver

int main() {
  using namespace driver;
  // The driver reads and photographs windows in the screen's own pixels: a program that is not
  // DPI aware would be given coordinates scaled to 96 DPI at a higher setting.
  SetProcessDPIAware();
  // The raw line is split with the Windows quoting rules; the loop below starts at 1, which skips
  // the program's own word.
  std::vector<std::wstring> wide = SplitCommandLine(GetCommandLineW());
  if (wide.size() < 2) {
    WriteErr(kUsage);
    return 2;
  }
  // Split the words into commands at ";" and sort each command's words into positional words
  // and options.
  std::vector<Command> script(1);
  for (size_t i = 1; i < wide.size(); ++i) {
    std::string word = ToUtf8(wide[i]);
    Command& command = script.back();
    if (word == ";") {
      // A ";" opens a new command only after one that has words, so ";;" or a leading ";" adds
      // nothing, and options seen before any word join the next command.
      if (!command.words.empty()) script.emplace_back();
    } else if (word == "--" && i + 1 < wide.size()) {
      command.words.push_back(ToUtf8(wide[++i]));  // taken as it is, even "--x" or ";"
    } else if (word.size() > 2 && word[0] == '-' && word[1] == '-') {
      command.options.push_back(word);
      if (TakesValue(word) && i + 1 < wide.size()) command.options.push_back(ToUtf8(wide[++i]));
    } else {
      // Everything else is positional, including "-5" and a lone "--" at the very end, because an
      // option needs two dashes and at least one more character.
      command.words.push_back(word);
    }
  }
  // A trailing ";" leaves an empty command at the end, which is dropped here.
  if (script.back().words.empty()) script.pop_back();
  for (Command& command : script) {
    if (command.words.empty()) continue;
    int code = RunOne(command);
    // The first non-zero code ends the script, so no later command runs.
    if (code) return code;
  }
  return 0;
}
