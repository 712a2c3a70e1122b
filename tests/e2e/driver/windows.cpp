// tvxdriver: finding windows and reading what they show.
#include "driver.h"

namespace driver {

namespace {

// wait, waitgone and waittext look again every kPollMs. With the default 10000 ms that is at most
// about 200 tries.
const DWORD kDefaultTimeoutMs = 10000;
const DWORD kPollMs = 50;

// Matches InternalGetWindowText, which HeldText looks up in user32 at run time.
typedef int(WINAPI* InternalGetWindowTextFn)(HWND, LPWSTR, int);

// The text the window manager keeps for a window, read without a message to its thread.
std::wstring HeldText(HWND window) {
  // Looked up once, on the first call, and kept in a function-local static; without that export
  // GetWindowTextW is used. The text is capped at 1023 characters, and the zeroed buffer gives an
  // empty text when nothing is copied.
  static InternalGetWindowTextFn internalGet =
      (InternalGetWindowTextFn)(void*)GetProcAddress(GetModuleHandleA("user32.dll"), "InternalGetWindowText");
  wchar_t text[1024] = {0};
  if (internalGet) internalGet(window, text, 1024);
  else GetWindowTextW(window, text, 1024);
  return text;
}

bool SameNoCase(const std::wstring& a, const std::wstring& b) {
  // Both strings are compared up to their terminators, in the invariant locale and ignoring case,
  // so a --class of "button" matches "Button".
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) == CSTR_EQUAL;
}

// TITLE matches a window title exactly; "*" matches any, and "Prefix*" every title that starts
// with Prefix.
bool TitleMatches(const std::wstring& pattern, const std::wstring& title) {
  // Case-sensitive. "Setup*" matches "Setup - Wizard" by comparing the first five characters, and
  // a shorter title such as "Set" fails. An empty pattern matches only an empty title.
  if (pattern == L"*") return true;
  if (!pattern.empty() && pattern.back() == L'*')
    return title.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  return pattern == title;
}

bool ShowsText(HWND window, const std::wstring& wanted) {
  // Case-sensitive substring search, first in the window's own text, then in each descendant's,
  // stopping at the first hit; every read goes through TextOf.
  if (TextOf(window).find(wanted) != std::wstring::npos) return true;
  for (HWND child : Descendants(window))
    if (TextOf(child).find(wanted) != std::wstring::npos) return true;
  return false;
}

struct WindowQuery {
  std::wstring title;
  std::wstring className;
  std::wstring textContains;
  // owner is used only when anyOwner is false; "--owner 0" then matches only windows without an
  // owner.
  HWND owner = nullptr;
  bool anyOwner = true;
  // -1 means no control is required; otherwise GetDlgItem must find that id among direct children.
  long long withId = -1;
  bool hidden = false;

  // The tests on window-manager state come first, and the title and text tests, which go through
  // TextOf, run only for windows that passed them.
  bool Matches(HWND window) const {
    if (!hidden && !IsWindowVisible(window)) return false;
    if (!className.empty() && !SameNoCase(className, ClassOf(window))) return false;
    if (!anyOwner && GetWindow(window, GW_OWNER) != owner) return false;
    if (withId >= 0 && !GetDlgItem(window, (int)withId)) return false;
    if (!TitleMatches(title, TextOf(window))) return false;
    if (!textContains.empty() && !ShowsText(window, textContains)) return false;
    return true;
  }
};

// The LPARAM carries the vector to fill, and returning TRUE continues the enumeration until every
// window is collected.
BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
  ((std::vector<HWND>*)list)->push_back(window);
  return TRUE;
}

DWORD TimeoutOption(Command& command) {
  // A bad --timeout gives 0 and a usage failure that the caller tests afterwards.
  return (DWORD)command.NumberOption("--timeout", kDefaultTimeoutMs);
}

// True only for check box, radio and three-state button styles; push buttons and group boxes give
// false.
bool IsButtonWithCheck(HWND window) {
  if (!SameNoCase(ClassOf(window), L"Button")) return false;
  switch (GetWindowLongW(window, GWL_STYLE) & BS_TYPEMASK) {
    case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_RADIOBUTTON:
    case BS_3STATE: case BS_AUTO3STATE: case BS_AUTORADIOBUTTON:
      return true;
  }
  return false;
}

// A window's state that a command reports with one number.
bool ReportControlValue(Command& command, const char* kind, int (*read)(HWND)) {
  // check, visible and enabled each pass a captureless lambda, which converts to this function
  // pointer. The line names the control's handle, which is the window itself for ID 0.
  HWND window, control;
  if (command.words.size() != 3) return command.Usage(std::string(kind) + " HWND ID");
  if (!WindowArgument(command, 1, &window) || !ControlArgument(command, window, 2, &control)) return false;
  Line(kind).Handle("hwnd", control).Number("value", read(control)).Print();
  return true;
}

}  // namespace

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {0};
  GetClassNameW(window, name, 256);
  return name;
}

// Asks for the length and then the text with SMTO_ABORTIFHUNG and the given timeout, so a hung
// window cannot stall the driver; if either message fails, HeldText supplies the text.
std::wstring TextOf(HWND window, UINT timeoutMs) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, timeoutMs, &length))
    return HeldText(window);
  // One extra slot holds the terminator that WM_GETTEXT writes. The result is cut to the copied
  // count, never above the measured length: a length of 5 with 5 copied keeps five characters.
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, length + 1, (LPARAM)&text[0], SMTO_ABORTIFHUNG, timeoutMs,
                           &copied))
    return HeldText(window);
  text.resize(copied <= length ? copied : length);
  return text;
}

// wait and find report the first match in the order EnumWindows gives.
std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> list;
  EnumWindows(CollectWindow, (LPARAM)&list);
  return list;
}

// EnumChildWindows also visits children of children, so every descendant is listed, not only
// direct children.
std::vector<HWND> Descendants(HWND window) {
  std::vector<HWND> list;
  EnumChildWindows(window, CollectWindow, (LPARAM)&list);
  return list;
}

void DescribeWindow(Line& line, HWND window) {
  DWORD pid = 0;
  DWORD tid = GetWindowThreadProcessId(window, &pid);
  RECT rect = {0, 0, 0, 0};
  // Screen coordinates of the outer frame; if the call fails, the zeros stay.
  GetWindowRect(window, &rect);
  line.Handle("hwnd", window)
      .Add("class", ClassOf(window))
      .Add("title", TextOf(window))
      .Number("pid", pid)
      .Number("tid", tid)
      .Handle("owner", GetWindow(window, GW_OWNER))
      // The module that made the window: a program's own windows name its base address.
      .Handle("instance", (const void*)GetWindowLongPtrW(window, GWLP_HINSTANCE))
      .Hex("style", (unsigned long)GetWindowLongW(window, GWL_STYLE))
      .Hex("exstyle", (unsigned long)GetWindowLongW(window, GWL_EXSTYLE))
      .Number("visible", IsWindowVisible(window) ? 1 : 0)
      .Number("enabled", IsWindowEnabled(window) ? 1 : 0)
      .Number("left", rect.left)
      .Number("top", rect.top)
      .Number("right", rect.right)
      .Number("bottom", rect.bottom);
}

// Beyond the common fields, check appears only for check boxes and radio buttons, default=1 only
// for a default push button, and icon only for an SS_ICON static control.
void DescribeChild(Line& line, HWND child) {
  RECT rect = {0, 0, 0, 0};
  GetWindowRect(child, &rect);
  LONG style = GetWindowLongW(child, GWL_STYLE);
  std::wstring className = ClassOf(child);
  line.Handle("hwnd", child)
      .Handle("parent", GetParent(child))
      .Number("id", GetDlgCtrlID(child))
      .Add("class", className)
      .Hex("style", (unsigned long)style)
      .Hex("exstyle", (unsigned long)GetWindowLongW(child, GWL_EXSTYLE))
      .Number("visible", IsWindowVisible(child) ? 1 : 0)
      .Number("enabled", IsWindowEnabled(child) ? 1 : 0)
      .Add("text", TextOf(child))
      .Number("left", rect.left)
      .Number("top", rect.top)
      .Number("right", rect.right)
      .Number("bottom", rect.bottom);
  if (IsButtonWithCheck(child)) {
    DWORD_PTR state = 0;
    // A button that does not answer within 2 s is reported with check 0.
    SendMessageTimeoutW(child, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 2000, &state);
    line.Number("check", (long long)state);
  }
  if (SameNoCase(className, L"Button") && (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) line.Number("default", 1);
  if (SameNoCase(className, L"Static") && (style & SS_TYPEMASK) == SS_ICON) line.Add("icon", IdentifyIcon(child));
}

bool CommandList(Command& command) {
  bool all = command.Has("--all");
  for (HWND window : TopLevelWindows()) {
    if (!all && !IsWindowVisible(window)) continue;
    Line line("window");
    DescribeWindow(line, window);
    line.Print();
  }
  return true;
}

// wait and find: the frontmost top-level window that matches.
bool CommandWait(Command& command) {
  // find runs the same loop with a timeout of 0, so it makes one pass and then fails, because any
  // elapsed time is >= 0.
  bool wait = command.words[0] == "wait";
  if (command.words.size() != 2) return command.Usage(command.words[0] + " TITLE|* [options]");
  WindowQuery query;
  query.title = FromUtf8(command.words[1]);
  query.className = FromUtf8(command.Option("--class", ""));
  query.textContains = FromUtf8(command.Option("--text-contains", ""));
  query.hidden = command.Has("--hidden");
  query.withId = command.NumberOption("--with-id", -1);
  std::string owner = command.Option("--owner", "");
  if (!owner.empty()) {
    long long value = 0;
    if (owner == "@") {
      // "@" goes through a throwaway command so that WindowArgument's checks apply; its failure
      // text becomes this command's usage failure.
      Command probe;
      probe.words.push_back(owner);
      if (!WindowArgument(probe, 0, &query.owner)) return command.Usage(probe.failure);
    } else if (ParseNumber(owner, &value)) {
      query.owner = (HWND)(UINT_PTR)value;
    } else {
      return command.Usage("--owner wants a window handle");
    }
    query.anyOwner = false;
  }
  DWORD timeout = wait ? TimeoutOption(command) : 0;
  // This catches a bad --with-id or --timeout, which NumberOption recorded without stopping.
  if (!command.failure.empty()) return false;
  DWORD start = GetTickCount();
  for (;;) {
    for (HWND window : TopLevelWindows()) {
      if (!query.Matches(window)) continue;
      // Remembered so that later commands can name this window with @.
      RememberWindow(window);
      Line line("window");
      DescribeWindow(line, window);
      line.Print();
      return true;
    }
    // The unsigned difference stays correct across a GetTickCount wrap.
    if (GetTickCount() - start >= timeout) break;
    Sleep(kPollMs);
  }
  std::string what = "no window titled \"" + command.words[1] + "\"";
  if (!query.className.empty()) what += " of class " + ToUtf8(query.className);
  if (!query.textContains.empty()) what += " showing \"" + ToUtf8(query.textContains) + "\"";
  if (query.withId >= 0) what += " with control " + command.Option("--with-id", "");
  if (wait) {
    char ms[32];
    wsprintfA(ms, " after %lu ms", (unsigned long)timeout);
    what += ms;
  }
  return command.Fail(what);
}

bool CommandWaitGone(Command& command) {
  HWND window;
  if (command.words.size() != 2) return command.Usage("waitgone HWND [--timeout MS]");
  // A window that closed before this command looked is gone already, which is what was asked.
  if (!WindowArgument(command, 1, &window, true)) return false;
  DWORD timeout = TimeoutOption(command);
  if (!command.failure.empty()) return false;
  DWORD start = GetTickCount();
  // Ends at once for handle 0, because IsWindow is false for it; a window that is only hidden also
  // counts as gone.
  while (IsWindow(window) && IsWindowVisible(window)) {
    if (GetTickCount() - start >= timeout) return command.Fail("window " + command.words[1] + " is still there");
    Sleep(kPollMs);
  }
  Line("gone").Handle("hwnd", window).Print();
  return true;
}

bool CommandTexts(Command& command) {
  HWND window;
  if (command.words.size() != 2) return command.Usage("texts HWND");
  if (!WindowArgument(command, 1, &window)) return false;
  Line top("window");
  DescribeWindow(top, window);
  top.Print();
  // The window's own line comes first, then one "child" line per descendant.
  for (HWND child : Descendants(window)) {
    Line line("child");
    DescribeChild(line, child);
    line.Print();
  }
  return true;
}

bool CommandChild(Command& command) {
  HWND window, control;
  if (command.words.size() != 3) return command.Usage("child HWND ID");
  if (!WindowArgument(command, 1, &window) || !ControlArgument(command, window, 2, &control)) return false;
  // After this, @ names the control, so "gettext @ 0" reads it.
  RememberWindow(control);
  Line line("child");
  DescribeChild(line, control);
  line.Print();
  return true;
}

bool CommandGetText(Command& command) {
  HWND window, control;
  if (command.words.size() != 3) return command.Usage("gettext HWND ID");
  if (!WindowArgument(command, 1, &window) || !ControlArgument(command, window, 2, &control)) return false;
  Line("text").Handle("hwnd", control).Add("value", TextOf(control)).Print();
  return true;
}

bool CommandWaitText(Command& command) {
  HWND window, control;
  if (command.words.size() != 4) return command.Usage("waittext HWND ID TEXT [--contains] [--timeout MS]");
  if (!WindowArgument(command, 1, &window) || !ControlArgument(command, window, 2, &control)) return false;
  std::wstring wanted = FromUtf8(command.words[3]);
  bool contains = command.Has("--contains");
  DWORD timeout = TimeoutOption(command);
  if (!command.failure.empty()) return false;
  DWORD start = GetTickCount();
  for (;;) {
    // Tested each round, so a control destroyed while waiting fails at once instead of at the
    // timeout.
    if (!IsWindow(control)) return command.Fail("the control went away");
    std::wstring text = TextOf(control);
    if (contains ? text.find(wanted) != std::wstring::npos : text == wanted) {
      Line("text").Handle("hwnd", control).Add("value", text).Print();
      return true;
    }
    // The failure quotes the last text read.
    if (GetTickCount() - start >= timeout) return command.Fail("text is still \"" + ToUtf8(text) + "\"");
    Sleep(kPollMs);
  }
}

bool CommandSetText(Command& command) {
  HWND window, control;
  if (command.words.size() != 4) return command.Usage("settext HWND ID TEXT");
  if (!WindowArgument(command, 1, &window) || !ControlArgument(command, window, 2, &control)) return false;
  std::wstring text = FromUtf8(command.words[3]);
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(control, WM_SETTEXT, 0, (LPARAM)text.c_str(), SMTO_ABORTIFHUNG, 5000, &result))
    return command.Fail("the window did not take WM_SETTEXT");
  // The text is read back, so the line shows what the control holds after the message rather than
  // what was sent.
  Line("text").Handle("hwnd", control).Add("value", TextOf(control)).Print();
  return true;
}

bool CommandCheck(Command& command) {
  return ReportControlValue(command, "check", [](HWND control) {
    DWORD_PTR state = 0;
    // A button that does not answer within 2 s reports 0.
    SendMessageTimeoutW(control, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 2000, &state);
    return (int)state;
  });
}

bool CommandVisible(Command& command) {
  return ReportControlValue(command, "visible", [](HWND control) { return IsWindowVisible(control) ? 1 : 0; });
}

bool CommandEnabled(Command& command) {
  return ReportControlValue(command, "enabled", [](HWND control) { return IsWindowEnabled(control) ? 1 : 0; });
}

bool CommandFocus(Command& command) {
  HWND window;
  if (command.words.size() != 2) return command.Usage("focus HWND");
  if (!WindowArgument(command, 1, &window)) return false;
  GUITHREADINFO info;
  ZeroMemory(&info, sizeof info);
  info.cbSize = sizeof info;
  // The focus, active and capture windows belong to the thread that owns the window; foreground,
  // added below, is system-wide and may differ.
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info))
    return command.Fail("no input state for the window's thread");
  Line line("focus");
  line.Handle("focus", info.hwndFocus)
      .Number("focus_id", info.hwndFocus ? GetDlgCtrlID(info.hwndFocus) : 0)
      .Add("focus_class", info.hwndFocus ? ClassOf(info.hwndFocus) : std::wstring())
      .Handle("active", info.hwndActive)
      .Handle("capture", info.hwndCapture)
      .Handle("foreground", GetForegroundWindow());
  line.Print();
  return true;
}

}  // namespace driver
