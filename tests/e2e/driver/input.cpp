// tvxdriver: pressing buttons, typing and clicking.
//
// Most commands post messages to the window, as the system would queue them for a person's key
// presses and clicks: the program takes them from its queue, whichever of its message loops
// runs at the time (a dialog's, a message box's, or its own polling during a long job). Nothing
// here waits for the program to handle them, so a click that opens a modal box does not block
// the driver. realclick and realkey go through SendInput instead, the way a mouse and a keyboard
// do.
#include "driver.h"

namespace driver {

namespace {

struct Name {
  const char* name;
  unsigned value;
};

const Name kKeys[] = {
    {"BACK", VK_BACK},     {"TAB", VK_TAB},         {"RETURN", VK_RETURN}, {"ENTER", VK_RETURN},
    {"SHIFT", VK_SHIFT},   {"CONTROL", VK_CONTROL}, {"CTRL", VK_CONTROL},  {"MENU", VK_MENU},
    {"ALT", VK_MENU},      {"ESCAPE", VK_ESCAPE},   {"ESC", VK_ESCAPE},    {"SPACE", VK_SPACE},
    {"END", VK_END},       {"HOME", VK_HOME},       {"LEFT", VK_LEFT},     {"UP", VK_UP},
    {"RIGHT", VK_RIGHT},   {"DOWN", VK_DOWN},       {"DELETE", VK_DELETE}, {"F1", VK_F1},
    {"F2", VK_F2},         {"F3", VK_F3},           {"F4", VK_F4},         {"F5", VK_F5},
    {"F10", VK_F10},
};

const Name kMessages[] = {
    {"WM_CLOSE", WM_CLOSE},           {"WM_SETCURSOR", WM_SETCURSOR},
    {"WM_VKEYTOITEM", WM_VKEYTOITEM}, {"WM_NCMOUSEMOVE", WM_NCMOUSEMOVE},
    {"WM_NCLBUTTONDOWN", WM_NCLBUTTONDOWN}, {"WM_NCLBUTTONDBLCLK", WM_NCLBUTTONDBLCLK},
    {"WM_KEYDOWN", WM_KEYDOWN},       {"WM_KEYUP", WM_KEYUP},
    {"WM_CHAR", WM_CHAR},             {"WM_SYSKEYDOWN", WM_SYSKEYDOWN},
    {"WM_SYSKEYUP", WM_SYSKEYUP},     {"WM_SYSCHAR", WM_SYSCHAR},
    {"WM_COMMAND", WM_COMMAND},       {"WM_SYSCOMMAND", WM_SYSCOMMAND},
    {"WM_TIMER", WM_TIMER},           {"WM_MOUSEMOVE", WM_MOUSEMOVE},
    {"WM_LBUTTONDOWN", WM_LBUTTONDOWN}, {"WM_LBUTTONUP", WM_LBUTTONUP},
    {"WM_LBUTTONDBLCLK", WM_LBUTTONDBLCLK}, {"WM_RBUTTONDOWN", WM_RBUTTONDOWN},
    {"WM_RBUTTONUP", WM_RBUTTONUP},
};

bool LookUp(const Name* table, size_t count, const std::string& word, unsigned* value) {
  long long number = 0;
  if (ParseNumber(word, &number)) {
    *value = (unsigned)number;
    return true;
  }
  for (size_t i = 0; i < count; ++i) {
    if (lstrcmpiA(word.c_str(), table[i].name) == 0) {
      *value = table[i].value;
      return true;
    }
  }
  return false;
}

// A virtual key: a number, a name of kKeys, or one letter or digit.
bool ParseKey(const std::string& word, unsigned* vk) {
  if (word.size() == 1) {
    char c = word[0];
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      *vk = (unsigned)c;
      return true;
    }
  }
  return LookUp(kKeys, sizeof kKeys / sizeof kKeys[0], word, vk);
}

// lParam of a key message: repeat count 1 and the scan code; a release also carries the
// previous-state and transition bits.
LPARAM KeyData(unsigned vk, bool release) {
  LPARAM data = 1 | ((LPARAM)MapVirtualKeyW(vk, MAPVK_VK_TO_VSC) << 16);
  if (release) data |= (LPARAM)0xC0000000u;
  return data;
}

bool Post(Command& command, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (PostMessageW(window, message, wParam, lParam)) return true;
  char text[64];
  wsprintfA(text, "PostMessage 0x%04X failed (%lu)", message, GetLastError());
  return command.Fail(text);
}

// The point of a control's client area that a click command names: X Y when given, the centre
// otherwise.
bool ClickPoint(Command& command, HWND control, size_t index, POINT* point) {
  RECT client;
  GetClientRect(control, &client);
  point->x = client.right / 2;
  point->y = client.bottom / 2;
  if (command.words.size() == index) return true;
  long long x = 0, y = 0;
  if (command.words.size() != index + 2 || !ParseNumber(command.words[index], &x) ||
      !ParseNumber(command.words[index + 1], &y))
    return command.Usage("a point is X Y in the control's client area");
  point->x = (LONG)x;
  point->y = (LONG)y;
  return true;
}

bool SendInputs(Command& command, INPUT* inputs, UINT count) {
  if (SendInput(count, inputs, sizeof(INPUT)) == count) return true;
  return command.Fail("SendInput was refused");
}

}  // namespace

bool CommandClick(Command& command) {
  HWND window, control;
  if (command.words.size() != 3) return command.Usage("click HWND ID");
  if (!WindowArgument(command, 1, &window) || !ControlArgument(command, window, 2, &control)) return false;
  if (lstrcmpiW(ClassOf(control).c_str(), L"Button") != 0) return command.Fail("control is no button");
  if (!Post(command, control, BM_CLICK, 0, 0)) return false;
  Line("clicked").Handle("hwnd", control).Number("id", GetDlgCtrlID(control)).Print();
  return true;
}

bool CommandPostCommand(Command& command) {
  HWND window;
  long long id = 0;
  if (command.words.size() != 3 || !ParseNumber(command.words[2], &id)) return command.Usage("command HWND ID");
  if (!WindowArgument(command, 1, &window)) return false;
  HWND control = GetDlgItem(window, (int)id);
  if (!Post(command, window, WM_COMMAND, MAKEWPARAM((WORD)id, BN_CLICKED), (LPARAM)control)) return false;
  Line("posted").Handle("hwnd", window).Add("message", "WM_COMMAND").Number("id", id).Print();
  return true;
}

bool CommandType(Command& command) {
  HWND window, control;
  if (command.words.size() != 4) return command.Usage("type HWND ID TEXT");
  if (!WindowArgument(command, 1, &window) || !ControlArgument(command, window, 2, &control)) return false;
  std::wstring text = FromUtf8(command.words[3]);
  for (wchar_t c : text) {
    SHORT scan = VkKeyScanW(c);
    LPARAM data = KeyData(scan == -1 ? 0 : (scan & 0xFF), false);
    if (!Post(command, control, WM_CHAR, (WPARAM)c, data)) return false;
  }
  Line("typed").Handle("hwnd", control).Number("chars", (long long)text.size()).Print();
  return true;
}

bool CommandKey(Command& command) {
  HWND window, control;
  unsigned vk = 0;
  if (command.words.size() != 4) return command.Usage("key HWND ID VK [--down]");
  if (!WindowArgument(command, 1, &window) || !ControlArgument(command, window, 2, &control)) return false;
  if (!ParseKey(command.words[3], &vk)) return command.Usage("not a key: " + command.words[3]);
  if (!Post(command, control, WM_KEYDOWN, vk, KeyData(vk, false))) return false;
  if (!command.Has("--down") && !Post(command, control, WM_KEYUP, vk, KeyData(vk, true))) return false;
  Line("key").Handle("hwnd", control).Hex("vk", vk).Print();
  return true;
}

// lclick, rclick and dblclick: button messages posted at a point of the control, in the order
// a mouse produces them.
bool CommandMouse(Command& command) {
  HWND window, control;
  POINT point;
  if (command.words.size() < 3) return command.Usage(command.words[0] + " HWND ID [X Y]");
  if (!WindowArgument(command, 1, &window) || !ControlArgument(command, window, 2, &control) ||
      !ClickPoint(command, control, 3, &point))
    return false;
  LPARAM where = MAKELPARAM(point.x, point.y);
  const std::string& kind = command.words[0];
  bool posted;
  if (kind == "rclick") {
    posted = Post(command, control, WM_RBUTTONDOWN, MK_RBUTTON, where) &&
             Post(command, control, WM_RBUTTONUP, 0, where);
  } else {
    posted = Post(command, control, WM_LBUTTONDOWN, MK_LBUTTON, where) &&
             Post(command, control, WM_LBUTTONUP, 0, where);
    if (posted && kind == "dblclick")
      posted = Post(command, control, WM_LBUTTONDBLCLK, MK_LBUTTON, where) &&
               Post(command, control, WM_LBUTTONUP, 0, where);
  }
  if (!posted) return false;
  Line("clicked").Handle("hwnd", control).Number("x", point.x).Number("y", point.y).Print();
  return true;
}

bool CommandPost(Command& command) {
  HWND window, control;
  unsigned message = 0;
  long long wParam = 0, lParam = 0;
  if (command.words.size() != 6) return command.Usage("post HWND ID MSG WPARAM LPARAM");
  if (!WindowArgument(command, 1, &window) || !ControlArgument(command, window, 2, &control)) return false;
  if (!LookUp(kMessages, sizeof kMessages / sizeof kMessages[0], command.words[3], &message))
    return command.Usage("not a message: " + command.words[3]);
  if (!ParseNumber(command.words[4], &wParam) || !ParseNumber(command.words[5], &lParam))
    return command.Usage("WPARAM and LPARAM are numbers");
  if (!Post(command, control, message, (WPARAM)wParam, (LPARAM)lParam)) return false;
  Line("posted").Handle("hwnd", control).Hex("message", message).Print();
  return true;
}

bool CommandRealClick(Command& command) {
  HWND window, control;
  POINT point;
  if (command.words.size() < 3) return command.Usage("realclick HWND ID [X Y] [--right]");
  if (!WindowArgument(command, 1, &window) || !ControlArgument(command, window, 2, &control) ||
      !ClickPoint(command, control, 3, &point))
    return false;
  ClientToScreen(control, &point);
  bool right = command.Has("--right");
  INPUT inputs[3];
  ZeroMemory(inputs, sizeof inputs);
  // Absolute coordinates run from 0 to 65535 over the primary screen. Every event carries the
  // point: a late motion event from the X server must not move the press elsewhere.
  LONG dx = (LONG)(((long long)point.x * 65535 + GetSystemMetrics(SM_CXSCREEN) / 2) / (GetSystemMetrics(SM_CXSCREEN) - 1));
  LONG dy = (LONG)(((long long)point.y * 65535 + GetSystemMetrics(SM_CYSCREEN) / 2) / (GetSystemMetrics(SM_CYSCREEN) - 1));
  DWORD buttons[3] = {0, (DWORD)(right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN),
                      (DWORD)(right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP)};
  for (int i = 0; i < 3; ++i) {
    inputs[i].type = INPUT_MOUSE;
    inputs[i].mi.dx = dx;
    inputs[i].mi.dy = dy;
    inputs[i].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | buttons[i];
  }
  if (!SendInputs(command, inputs, 1)) return false;
  Sleep(50);
  if (!SendInputs(command, inputs + 1, 2)) return false;
  Line("clicked").Handle("hwnd", control).Number("screen_x", point.x).Number("screen_y", point.y).Print();
  return true;
}

// realkey VK... [--to HWND] [--down|--up]: each key pressed and released in turn, to the window
// that has the keyboard focus; --to brings HWND to the foreground first. --down only presses
// the keys and --up only releases them, so that a key can be held while other commands run.
bool CommandRealKey(Command& command) {
  if (command.words.size() < 2) return command.Usage("realkey VK... [--to HWND] [--down|--up]");
  bool press = !command.Has("--up"), release = !command.Has("--down");
  if (!press && !release) return command.Usage("realkey takes --down or --up, not both");
  std::string to = command.Option("--to", "");
  if (!to.empty()) {
    Command probe;
    probe.words.push_back(to);
    HWND window;
    if (!WindowArgument(probe, 0, &window)) return command.Fail(probe.failure);
    SetForegroundWindow(window);
    Sleep(100);
  }
  for (size_t i = 1; i < command.words.size(); ++i) {
    unsigned vk = 0;
    if (!ParseKey(command.words[i], &vk)) return command.Usage("not a key: " + command.words[i]);
    INPUT inputs[2];
    ZeroMemory(inputs, sizeof inputs);
    for (INPUT& input : inputs) {
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = (WORD)vk;
      input.ki.wScan = (WORD)MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    }
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    if (!SendInputs(command, inputs + (press ? 0 : 1), (press ? 1 : 0) + (release ? 1 : 0))) return false;
    Line("key").Hex("vk", vk).Print();
  }
  return true;
}

}  // namespace driver
