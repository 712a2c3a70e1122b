#pragma once
// The progress meter control: a registered window class "Meter" (the template names it "meter").
#include <windows.h>

namespace Meter {
// Registers the class with the program's instance; start-up calls it once before the dialog.
void RegisterClass(HINSTANCE instance);
}  // namespace Meter
