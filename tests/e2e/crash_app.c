/* A product's program that crashes as soon as it starts, before it shows a window:
 * `mksetup test --run` must say what came instead of its window (the system's
 * error box, or the end of the program). */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show) {
  (void)instance;
  (void)previous;
  (void)line;
  (void)show;
  /* As a write through a null pointer would end it, with nothing to catch it. */
  RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, NULL);
  return 0;
}
