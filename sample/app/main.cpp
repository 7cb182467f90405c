// The sample product's main program: one window that says what it is. Its window
// class is the manifest's CloseWindowClass, so that the installer and the
// uninstaller can ask a running copy to quit first (they post WM_QUIT to it).
#include <windows.h>

namespace {

const char windowClass[] = "SampleMainWindow";

void paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  // A band of the installer's blue across the top, the text below it.
  RECT band = client;
  band.bottom = band.top + 48;
  HBRUSH blue = CreateSolidBrush(RGB(86, 128, 170));
  FillRect(dc, &band, blue);
  DeleteObject(blue);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  DrawTextA(dc, "Sample 1.0", -1, &band, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  RECT body = client;
  body.top = band.bottom + 16;
  SetTextColor(dc, RGB(24, 46, 92));
  DrawTextA(dc,
            "This is the sample product that the setup kit installs.\n\n"
            "Its example files are in the Samples folder next to this program;\n"
            "remove it again with Uninstall Sample in the Start Menu.",
            -1, &body, DT_CENTER | DT_WORDBREAK);
  EndPaint(window, &ps);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      paint(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = windowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  wc.lpszClassName = windowClass;
  if (!RegisterClassExA(&wc)) return 1;
  HWND window = CreateWindowExA(0, windowClass, "Sample", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                480, 260, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  // GetMessageA returns 0 for WM_QUIT, whether it was posted by PostQuitMessage or
  // by a setup program asking this copy to quit.
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
