#include "runtime/failure.h"

#include "runtime/host.h"
#include "runtime/run_ui.h"

const char Failure::Title[] = "Torvex Self-Extractor";
const char Failure::HeaderCorruptText[] =
    "Torvex Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";

AbortPoint* Failure::Current = nullptr;

void Failure::Unwind(int code) {
  if (Current)
    longjmp(Current->Where, code);
  Host::EndProcess();
}

void Failure::Report(const char* text, unsigned kind) {
  RunUi::Show(text, RunUi::Ok | RunUi::IconError | kind);
  Unwind(2);
}

void Failure::HeaderCorrupt() { Report(HeaderCorruptText); }
