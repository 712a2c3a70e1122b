/*
 * Defines the one startup instance, zero-initialised until the start-up sequence fills it.
 */
#include "runtime/startup_state.h"

Startup startup;
