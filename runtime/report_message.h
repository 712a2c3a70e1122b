#pragma once
// Fatal failures with a catalogue message: the text, formatted with the values into
// MessageScratch, in an error box, then the unwind with code 2 and exitCode as the process's
// exit code (runtime/failure.h). number is a Message.
#include <cstdint>

#include "runtime/messages.h"

[[noreturn]] void ReportMessage(uint32_t exitCode, unsigned number, ...);
