/*
 * Defines the main dialog's handle, null until the dialog initialises.
 */
#include "ui/main_window.h"

HWND MainDialog::Window = nullptr;
