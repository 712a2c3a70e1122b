/*
 * Defines the one shellFunctions instance, with every pointer null until start-up binds it.
 */
#include "runtime/shell_functions.h"

ShellFunctions shellFunctions;
