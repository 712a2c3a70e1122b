#pragma once
// tvxdriver: finds the windows of a program under test the way a person sees them and acts on
// them. Every result is one line on stdout:
//
//   kind <TAB> key=value <TAB> key=value ...
//
// Values are UTF-8; a backslash, tab, carriage return and line feed inside a value are written
// as \\, \t, \r and \n, any other control byte as \xNN. Handles are 0x-prefixed hex.
#include <windows.h>

#include <string>
#include <vector>

namespace driver {

// ---- text --------------------------------------------------------------------------------

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

// One result line; printed when Print is called.
class Line {
 public:
  explicit Line(const char* kind);
  Line& Add(const char* key, const std::string& value);
  Line& Add(const char* key, const std::wstring& value) { return Add(key, ToUtf8(value)); }
  Line& Add(const char* key, const char* value) { return Add(key, std::string(value)); }
  Line& Number(const char* key, long long value);
  Line& Hex(const char* key, unsigned long value);
  // The whole handle (a window, a module), as wide as a pointer (at least 8 digits, so
  // 0x00000000 is no window).
  Line& Handle(const char* key, const void* handle);
  void Print();

 private:
  std::string text_;
};

void WriteOut(const std::string& bytes);
void WriteErr(const std::string& bytes);

// ---- commands ----------------------------------------------------------------------------

// The arguments of one command and what it reports back. A failing command says why in
// `failure`; the driver prints it as an "error" line and stops the script there.
struct Command {
  std::vector<std::string> words;     // positional words, the command name first
  std::vector<std::string> options;   // "--name" and "--name value", flattened in order
  std::string failure;
  bool usage = false;                 // the failure is a mistake in the command itself

  bool Has(const char* option) const;
  std::string Option(const char* option, const char* fallback) const;
  long long NumberOption(const char* option, long long fallback);
  bool Fail(const std::string& why) { failure = why; return false; }
  bool Usage(const std::string& why) { failure = why; usage = true; return false; }
};

// Parses "0x1A2B", "6789" and "-3"; false when the word is no number.
bool ParseNumber(const std::string& word, long long* value);

// The window named by a command word: a handle number, or "@" for the window that the last
// wait, find or child command reported. Fails the command when the window does not exist.
bool WindowArgument(Command& command, size_t index, HWND* window, bool mayBeGone = false);
// A control of `window` by its id; id 0 names `window` itself.
bool ControlArgument(Command& command, HWND window, size_t index, HWND* control);
void RememberWindow(HWND window);

// ---- windows (windows.cpp) ----------------------------------------------------------------

std::wstring ClassOf(HWND window);
// The text a person reads on the window: WM_GETTEXT, which reaches a busy window's thread only
// when it looks at its queue; after `timeoutMs` the text the system holds for it is taken.
std::wstring TextOf(HWND window, UINT timeoutMs = 2000);
// Top-level windows of all processes, front to back.
std::vector<HWND> TopLevelWindows();
// All descendants of `window`, in creation order under each parent.
std::vector<HWND> Descendants(HWND window);
void DescribeWindow(Line& line, HWND window);
void DescribeChild(Line& line, HWND child);

bool CommandList(Command& command);
bool CommandVersionInfo(Command& command);   // version_info.cpp
bool CommandWait(Command& command);
bool CommandWaitGone(Command& command);
bool CommandTexts(Command& command);
bool CommandChild(Command& command);
bool CommandGetText(Command& command);
bool CommandWaitText(Command& command);
bool CommandSetText(Command& command);
bool CommandCheck(Command& command);
bool CommandVisible(Command& command);
bool CommandEnabled(Command& command);
bool CommandFocus(Command& command);

// ---- input (input.cpp) -------------------------------------------------------------------

bool CommandClick(Command& command);
bool CommandPostCommand(Command& command);
bool CommandType(Command& command);
bool CommandKey(Command& command);
bool CommandMouse(Command& command);        // lclick, rclick, dblclick
bool CommandPost(Command& command);
bool CommandRealClick(Command& command);
bool CommandRealKey(Command& command);

// ---- programs (process.cpp) --------------------------------------------------------------

bool CommandLaunch(Command& command);
bool CommandKill(Command& command);
bool CommandHold(Command& command);
bool CommandPause(Command& command);

// ---- drives (drives.cpp) ------------------------------------------------------------------

bool CommandMountDrive(Command& command);
bool CommandDrive(Command& command);

// ---- pictures (capture.cpp) --------------------------------------------------------------

// Which standard icon a static control shows: "hand", "question", "exclamation", "asterisk",
// "unknown" when it shows another picture, "none" when it shows nothing.
std::string IdentifyIcon(HWND iconStatic);

bool CommandScreenshot(Command& command);
bool CommandPixel(Command& command);
bool CommandDrawText(Command& command);

}  // namespace driver
