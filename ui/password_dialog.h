#pragma once
// The password prompt, shown before a run when the archive announces encrypted entries.
#include <windows.h>

// 1 at once when no entry is known to be encrypted, in a silent run and when the command line
// gave the password (-password:TEXT); otherwise shows the prompt owned by owner.
// 0 tells the caller not to unzip (cancelled, or no memory for the template's copy); any other
// value lets it go on.
int ShowPasswordDialog(HWND owner);

INT_PTR CALLBACK PasswordDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Wipes the held password and frees its block.
void ForgetPassword();

// Holds length bytes of text as the password, as an OK in the prompt would; false when there
// is no memory for it.
bool HoldPassword(const char* text, int length);
