#pragma once
// Starting other programs from the main dialog: the command opened after unzipping, through the
// shell, and the hand-off of the self-extractor file to the archiver that the registry names,
// through WinExec. The text work is in command_texts.h.
#include <windows.h>

enum class CommandMode { Shell, WinExec };

// Shell mode: the command's file must have a program to open it (else message 46, with the
// error icon); it is then opened with ShellExecuteA in the current folder, with the verb
// "Install" when SFX_INSTALL_VERB is set, and the parameters. Any other failure shows message 14
// with its code. Returns what ShellExecuteA returned when above 32, 0 on every failure; a
// shellResult that is not null receives what ShellExecuteA returned.
// WinExec mode: runs ComposeCommandLine's line with WinExec and returns its result; no message.
int RunCommand(const char* command, const char* parameters, CommandMode mode, INT_PTR* shellResult);

// Hands the self-extractor file to the archiver. 1 when the archiver was started; otherwise
// (Shift held, no registry value, a value naming no program, or a program that does not start)
// message 27 and 0.
int RunArchiver();
