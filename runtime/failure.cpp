/*
 * Ends fatal failures and cancellations. Report and Cancel store the exit code in ExitCode and
 * call Unwind. Unwind longjmps with the code to Current when a run has set it; otherwise it
 * finishes the run log and ends the process with ExitCode. Report also logs its text and shows an
 * error box first.
 */
#include "runtime/failure.h"

#include "runtime/host.h"
#include "runtime/run_log.h"
#include "runtime/run_ui.h"

const char Failure::Title[] = "Torvex Self-Extractor";
const char Failure::HeaderCorruptText[] =
    "Torvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";

AbortPoint* Failure::Current = nullptr;
uint32_t Failure::ExitCode = Win32Error::Cancelled;

void Failure::Unwind(int code) {
  if (Current)
    longjmp(Current->Where, code);
  RunLog::Finish(ExitCode, false);
  Host::EndProcess(ExitCode);
}

void Failure::Report(const char* text, uint32_t exitCode, unsigned kind) {
  ExitCode = exitCode;
  RunLog::Line(RunLog::Failed, text);
  RunUi::Show(text, RunUi::Ok | RunUi::IconError | kind);
  Unwind(2);
}

void Failure::HeaderCorrupt() { Report(HeaderCorruptText, Win32Error::InvalidData); }

uint32_t Failure::CallError(uint32_t fallback) {
  uint32_t code = Host::LastError();
  // A last error of 0 means the failed call left no code, so the caller's fallback is used.
  return code != 0 ? code : fallback;
}

void Failure::Cancel(int code, uint32_t exitCode) {
  ExitCode = exitCode;
  Unwind(code);
}
