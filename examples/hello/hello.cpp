// A window that says hello. Its class is the manifest's CloseWindowClass, so that
// the installer and the uninstaller can ask a running copy to quit first.
#include <windows.h>

namespace {

// FindWindow matches a class by its exact text, so this must equal the manifest's value.
const char windowClass[] = "HelloWindow";

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      RECT client;
      GetClientRect(window, &client);
      // A length of -1 takes the text up to its NUL. The flags centre one line in the client area.
      DrawTextA(dc, "Hello from a program that setupkit installed.", -1, &client,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_DESTROY:
      // Closing the window posts WM_QUIT, so the message loop below ends and the process exits.
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  wc.lpszClassName = windowClass;
  // A class or window that cannot be made ends the program with 1.
  if (!RegisterClassExA(&wc)) return 1;
  HWND window = CreateWindowExA(0, windowClass, "Hello", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 400,
                                160, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  ShowWindow(window, showCommand);
  MSG msg;
  // GetMessageA returns 0 on WM_QUIT and -1 on error, and both end the loop. A posted WM_QUIT, as
  // closeRunningCopies sends, ends the program without WM_DESTROY.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
