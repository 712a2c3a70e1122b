#pragma once
// What comes around one extraction run, in the main dialog and in a silent run alike: the
// target folder completed and checked (or the run's private temporary folder made), the command
// after unzipping, waited for when the image says so, and the temporary folder removed again.
// Each step that fails has told the user (no box in a silent run), written its line to the log
// and set Failure::ExitCode.
#include <windows.h>

namespace InstallRun {

// process.TargetFolder as the dialog opens with it or a silent run takes it: empty, the
// default (unless the command line's folder was refused); ".", the current folder.
void CompleteFolder();

// True when process.TargetFolder can take the run: not empty (else message 17, exit code 3),
// no double-byte character with a separator byte and no variable left unexpanded (else the
// unsupported-characters text, exit code 123).
bool CheckFolder();

// With SFX_TEMP_FOLDER: the run's private folder, made now, becomes process.TargetFolder.
// True at once without it.
bool MakeTempFolder();

// After a completed run, with the command wanted: makes the target folder the current one
// (else message 15) and opens the command; the exit code becomes the command's outcome.
// False when the folder could not be entered.
bool OpenCommand();

// At the end of a run: removes the private folder and everything in it after a run that
// failed, and after a completed one once the command opened from it has ended (SFX_WAIT);
// never with SFX_KEEP. A completed run whose command is not waited for, or that opened none,
// leaves the folder to whoever uses it. Files still in use are retried for two seconds, then
// left and logged.
void RemoveTempFolder(bool completed);

// The whole of a silent run: folder, run, command, clean-up; no window of any kind.
void RunSilently();

}  // namespace InstallRun
