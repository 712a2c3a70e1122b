#pragma once
// Fatal failures with a catalogue message: the text, formatted with the values into
// MessageScratch, in an error box, then the unwind with code 2 and exitCode as the process's
// exit code (runtime/failure.h). number is a Message. The catalogue's texts are ASCII and the
// values are numbers or UTF-8 texts (DisplayName), so the box shows the text as UTF-8.
#include <cstdint>

#include "runtime/messages.h"

[[noreturn]] void ReportMessage(uint32_t exitCode, unsigned number, ...);
