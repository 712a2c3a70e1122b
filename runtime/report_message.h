#pragma once
// Fatal failures with a catalogue message: the text, formatted with the values into
// MessageScratch, in an error box, then the unwind with code 2. number is a Message.
#include "runtime/messages.h"

[[noreturn]] void ReportMessage(unsigned number, ...);
