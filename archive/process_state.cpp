/*
 * Defines the global process state and the state of the current extraction run.
 */
#include "archive/extraction_run.h"
#include "archive/process_state.h"

ProcessState process;
ExtractionRun extractionRun;
