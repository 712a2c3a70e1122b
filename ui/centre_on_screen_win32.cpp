/*
 * Centres a window on the primary screen, keeping its size.
 */
#include "ui/centre_on_screen.h"

void CentreOnScreen(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  // Screen 1024 wide, window 400 wide: x = 312.
  int x = (GetSystemMetrics(SM_CXSCREEN) + r.left - r.right) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) + r.top - r.bottom) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
}
