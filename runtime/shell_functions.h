#pragma once
// The three shell functions the folder browser needs. They are bound at start-up from the
// system's Shell32.dll with GetProcAddress (not imported), so the program still starts where
// the shell lacks them; each pointer is null when its function was not found.
#include <windows.h>
#include <shlobj.h>

struct ShellFunctions {
  PIDLIST_ABSOLUTE(WINAPI* BrowseForFolder)(LPBROWSEINFOA info);               // "SHBrowseForFolder"
  HRESULT(WINAPI* GetMalloc)(IMalloc** allocator);                             // "SHGetMalloc"
  BOOL(WINAPI* GetPathFromIDList)(PCIDLIST_ABSOLUTE list, LPSTR path);         // "SHGetPathFromIDList"

  bool Complete() const { return BrowseForFolder && GetMalloc && GetPathFromIDList; }
};

extern ShellFunctions shellFunctions;
