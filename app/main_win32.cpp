// The program's entry point. It is the linker's entry itself, with no C runtime start-up in
// front of it: it takes the command line from Windows, cuts the program name off, runs the
// start-up sequence and ends the process with its result (always 0).
#include <windows.h>

#include "app/command_switches.h"
#include "app/startup.h"

// The constructors of statically initialised objects, gathered by the linker: a count (or -1),
// the constructors, a null. The C runtime's start-up would run them; without it, this does.
extern "C" void (*__CTOR_LIST__[])();

namespace {

void RunStaticConstructors() {
  uintptr_t count = reinterpret_cast<uintptr_t>(__CTOR_LIST__[0]);
  if (count == uintptr_t(-1))
    for (count = 0; __CTOR_LIST__[count + 1]; ++count) {
    }
  for (uintptr_t i = count; i >= 1; --i)
    __CTOR_LIST__[i]();
}

// Before any library is loaded at run time: look for DLLs in the system folder only, where the
// system offers the choice (Windows 7 with its updates and later).
void RestrictDllSearch() {
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel)
    return;
  auto restrict = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (restrict)
    restrict(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

// Windows enters with the stack aligned to 4 bytes only.
extern "C" __attribute__((force_align_arg_pointer)) void __cdecl TorvexEntry() {
  RestrictDllSearch();
  RunStaticConstructors();
  char* tail = FindCommandTail(GetCommandLineA());
  ExitProcess(StartUp(GetModuleHandleA(nullptr), nullptr, tail, 0));
}
