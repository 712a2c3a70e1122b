// tvxdriver: starting a program with a command line given byte for byte.
//
// Wine builds a program's command line from its own arguments, always with the program path in
// double quotes. `launch` passes the line to CreateProcess as it is, so a test can also give an
// unquoted program name, odd blanks or a tail that Wine would quote differently. The driver stays
// until the program ends and reports its exit code.
#include "driver.h"

namespace driver {

bool CommandLaunch(Command& command) {
  if (command.words.size() != 2) return command.Usage("launch COMMANDLINE [--cwd DIR] [--timeout MS]");
  std::wstring line = FromUtf8(command.words[1]);
  std::wstring folder = FromUtf8(command.Option("--cwd", ""));
  long long timeout = command.NumberOption("--timeout", -1);
  if (!command.failure.empty()) return false;
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  std::vector<wchar_t> writable(line.begin(), line.end());
  writable.push_back(L'\0');
  // Under load Wine now and then fails a process start with ERROR_INTERNAL_ERROR before any code
  // of the program runs (its loader could not set the new process up); such a start is tried
  // again, twice at most, and the log says so. A program that cannot load fails every time.
  int attempts = 0;
  BOOL started;
  while (!(started = CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                    folder.empty() ? nullptr : folder.c_str(), &startup, &process)) &&
         GetLastError() == ERROR_INTERNAL_ERROR && ++attempts <= 2) {
    Line("start-retried").Number("attempt", attempts).Print();
    Sleep(500);
    writable.assign(line.begin(), line.end());
    writable.push_back(L'\0');
  }
  if (!started) {
    char text[64];
    wsprintfA(text, "CreateProcess failed (%lu)", GetLastError());
    return command.Fail(text);
  }
  CloseHandle(process.hThread);
  Line("launched").Number("pid", process.dwProcessId).Print();
  DWORD waited = WaitForSingleObject(process.hProcess, timeout < 0 ? INFINITE : (DWORD)timeout);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  if (waited != WAIT_OBJECT_0) return command.Fail("the program is still running");
  Line("exited").Number("pid", process.dwProcessId).Number("code", code).Print();
  return true;
}

// Holds a file open without sharing, as another program busy with it would, so that nobody
// else can open, write or delete it; prints "held" once it is open, closes it after the time.
bool CommandHold(Command& command) {
  if (command.words.size() != 2) return command.Usage("hold PATH [--for MS]");
  std::wstring path = FromUtf8(command.words[1]);
  long long milliseconds = command.NumberOption("--for", 60000);
  if (!command.failure.empty()) return false;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    char text[64];
    wsprintfA(text, "CreateFile failed (%lu)", GetLastError());
    return command.Fail(text);
  }
  Line("held").Add("path", command.words[1]).Print();
  Sleep((DWORD)milliseconds);
  CloseHandle(file);
  return true;
}

// Stops the thread that owns a window for MS milliseconds, as a debugger's break would: the
// program neither reads its queue nor goes on with its work meanwhile, while its timers keep
// expiring, so a test can be sure that a timer is due the moment the thread goes on.
bool CommandPause(Command& command) {
  HWND window;
  long long milliseconds = 0;
  if (command.words.size() != 3 || !ParseNumber(command.words[2], &milliseconds) || milliseconds < 0)
    return command.Usage("pause HWND MS");
  if (!WindowArgument(command, 1, &window)) return false;
  HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, GetWindowThreadProcessId(window, nullptr));
  if (!thread) return command.Fail("cannot open the window's thread");
  if (SuspendThread(thread) == (DWORD)-1) {
    CloseHandle(thread);
    return command.Fail("SuspendThread failed");
  }
  Sleep((DWORD)milliseconds);
  ResumeThread(thread);
  CloseHandle(thread);
  Line("paused").Number("ms", milliseconds).Print();
  return true;
}

// Ends a program that launch started, by its process id.
bool CommandKill(Command& command) {
  long long pid = 0;
  if (command.words.size() != 2 || !ParseNumber(command.words[1], &pid)) return command.Usage("kill PID");
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, (DWORD)pid);
  if (!process) return command.Fail("no such process: " + command.words[1]);
  bool ended = TerminateProcess(process, 1) && WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
  CloseHandle(process);
  if (!ended) return command.Fail("the process did not end");
  Line("killed").Number("pid", pid).Print();
  return true;
}

}  // namespace driver
