/* A program that holds one installed file open and shows no window of the product's
   class, as a second tool of a product would: only a Restart Manager finds it. It
   holds the file named on its command line (no sharing of delete), owns the mutex
   "e2e-holder-running" while it does, and lets go and ends when the event
   "e2e-holder-close" is set (the test's Restart Manager sets it when asked to shut
   the program down and the test allows it), or after two minutes. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show) {
  HANDLE file, running, close;
  (void)instance;
  (void)previous;
  (void)show;
  running = CreateMutexA(NULL, TRUE, "e2e-holder-running");
  close = CreateEventA(NULL, TRUE, FALSE, "e2e-holder-close");
  file = CreateFileA(line, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return 2;
  WaitForSingleObject(close, 120000);
  CloseHandle(file);
  ReleaseMutex(running);
  CloseHandle(running);
  return 0;
}
