#pragma once
// Starting other programs: the command opened after unzipping, through the shell, and the
// hand-off of the self-extractor file to the archiver that the registry names, through WinExec.
// The text work is in command_texts.h.
#include <windows.h>

#include <cstdint>

enum class CommandMode { Shell, ShellWait };

// The command's file must have a program to open it (else message 46, with the error icon);
// it is then opened with ShellExecuteExA, with the verb "Install" when SFX_INSTALL_VERB is set,
// and the parameters. Any other failure shows message 14 with the shell's code. Shell: the
// command as it stands, in the current folder, which the caller has made the target folder;
// started and left. ShellWait: by its full path in the target folder, with that folder as its
// current folder; waited for while the message queue is served.
// Returns the exit code for the process: 0 when the command started (Shell), the command's
// own exit code (ShellWait), else the error that stopped it. *waited says whether it is the
// command's own. No box in a silent run; a failure goes to the log.
uint32_t RunCommand(const char* command, const char* parameters, CommandMode mode, bool* waited);

// Hands the self-extractor file to the archiver. 1 when the archiver was started; otherwise
// (Shift held, no registry value, a value naming no program, or a program that does not start)
// message 27 and 0.
int RunArchiver();
