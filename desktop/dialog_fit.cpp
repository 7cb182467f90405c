#include "desktop/dialog_fit.h"
#include "platform/utf8_api.h"

namespace {

RECT childRect(HWND dialog, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(HWND_DESKTOP, dialog, (POINT*)&r, 2);
  return r;
}

// The room text needs in the control's font, wrapped at width (on one line when
// width is 0); *mark, when given, gets the room of a check box's box and the gap
// after it at the display's DPI, and a pixel of the focus frame on either side.
SIZE measure(HWND control, const char* text, int width, UINT format, int* mark = nullptr) {
  HDC dc = GetDC(control);
  HGDIOBJ previous = SelectObject(dc, (HGDIOBJ)SendMessageA(control, WM_GETFONT, 0, 0));
  RECT need = {0, 0, width, 0};
  DrawTextU(dc, text, -1, &need, DT_CALCRECT | DT_EXPANDTABS | format | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
  if (mark != nullptr) *mark = MulDiv(17, GetDeviceCaps(dc, LOGPIXELSX), 96) + 2;
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
  SIZE size = {need.right, need.bottom};
  return size;
}

void resize(HWND window, int cx, int cy) {
  SetWindowPos(window, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

int fitTextHeight(HWND control, const char* text) {
  // The static control draws with DT_EDITCONTROL for SS_EDITCONTROL (the same bit)
  // and DT_NOPREFIX for SS_NOPREFIX (four places up).
  LONG style = GetWindowLongA(control, GWL_STYLE);
  RECT inside = {0, 0, 0, 0};
  GetClientRect(control, &inside);
  if (text[0] == '\0' || inside.right <= 0) return 0;
  return measure(control, text, inside.right, (style & SS_EDITCONTROL) | ((style & SS_NOPREFIX) << 4)).cy;
}

int fitGrowControl(HWND dialog, int id, int height) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return 0;
  RECT r = childRect(dialog, control);
  const int grow = height - (r.bottom - r.top);
  if (grow <= 0) return 0;
  // Whatever lies below the control moves down with its new lines.
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT c = childRect(dialog, child);
    if (c.top >= r.bottom) SetWindowPos(child, nullptr, c.left, c.top + grow, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  resize(control, r.right - r.left, height);
  // Centred before, centred after: it runs past the bottom of the work area only
  // when it is taller than the work area, and then the top stays on the screen.
  RECT w;
  GetWindowRect(dialog, &w);
  int top = w.top - grow / 2;
  if (top < 0) top = 0;
  SetWindowPos(dialog, nullptr, w.left, top, w.right - w.left, w.bottom - w.top + grow, SWP_NOZORDER | SWP_NOACTIVATE);
  return grow;
}

void fitSetText(HWND dialog, int id, const char* text) {
  SetDlgItemTextU(dialog, id, text);
  fitGrowControl(dialog, id, fitTextHeight(GetDlgItem(dialog, id), text));
}

void fitCheckBox(HWND dialog, int id, int limitId) {
  HWND box = GetDlgItem(dialog, id);
  HWND limit = GetDlgItem(dialog, limitId);
  if (box == nullptr || limit == nullptr) return;
  char caption[256];
  GetWindowTextU(box, caption, sizeof caption);
  RECT r = childRect(dialog, box);
  const int room = childRect(dialog, limit).right - r.left;
  int mark;
  int wide = measure(box, caption, 0, 0, &mark).cx;
  wide += mark;
  if (wide <= r.right - r.left) return;
  if (wide <= room) return resize(box, wide, r.bottom - r.top);
  // Wider than the room: the caption wraps within it, and the box grows downwards.
  SetWindowLongA(box, GWL_STYLE, GetWindowLongA(box, GWL_STYLE) | BS_MULTILINE);
  resize(box, room, r.bottom - r.top);
  fitGrowControl(dialog, id, measure(box, caption, room - mark, 0).cy + 2);
}

void doubleAmpersands(const char* text, char* out, unsigned size) {
  if (size == 0) return;
  unsigned n = 0;
  for (; *text != '\0'; ++text) {
    const unsigned need = *text == '&' ? 2 : 1;
    if (n + need >= size) break;
    out[n++] = *text;
    if (*text == '&') out[n++] = '&';
  }
  out[n] = '\0';
}
