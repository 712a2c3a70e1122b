/*
 * Defines the single shared ProcessState, zero-initialised as a global before start-up.
 */
#include "runtime/process_state.h"

ProcessState process;
