/* A program that will not close: a window of the sample program's class whose
   thread ignores WM_QUIT, as a program busy with unsaved work would. For the
   "program in use" exit code of an upgrade. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show) {
  WNDCLASSA c;
  MSG msg;
  (void)previous;
  (void)line;
  (void)show;
  ZeroMemory(&c, sizeof c);
  c.lpfnWndProc = DefWindowProcA;
  c.hInstance = instance;
  c.lpszClassName = "SampleMainWindow";
  RegisterClassA(&c);
  CreateWindowExA(0, "SampleMainWindow", "Stubborn", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, NULL, NULL, instance, NULL);
  for (;;)
    if (GetMessageA(&msg, NULL, 0, 0) > 0) DispatchMessageA(&msg);
}
