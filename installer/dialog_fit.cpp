/*
 * Fits dialog controls to their text. measure finds the size text needs in a control's own font
 * through DrawText's calculating mode, fitTextHeight turns that into a height at the control's
 * current width, and fitGrowControl makes a control that tall, moves every sibling below it down
 * by the same amount and enlarges the dialog. fitSetText and fitCheckBox build on these, and all
 * positions are in the dialog's client coordinates from childRect.
 */
#include "installer/dialog_fit.h"

namespace {

// The RECT is passed as two POINTs, so both corners are mapped from screen to dialog client
// coordinates.
RECT childRect(HWND dialog, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(HWND_DESKTOP, dialog, (POINT*)&r, 2);
  return r;
}

// The room text needs in the control's font: wrapped at width, or on one line when
// width is 0. format adds the prefix and word-breaking flags of the control.
SIZE measure(HWND control, const char* text, int width, UINT format) {
  HDC dc = GetDC(control);
  // The control's own font is selected so the measurement matches what the control draws. The
  // earlier object is put back before the DC is released.
  HGDIOBJ previous = SelectObject(dc, (HGDIOBJ)SendMessageA(control, WM_GETFONT, 0, 0));
  // right sets the wrap width. DT_CALCRECT extends bottom, and on a single line also right, to the
  // text's extent without drawing.
  RECT need = {0, 0, width, 0};
  DrawTextA(dc, text, -1, &need, DT_CALCRECT | DT_EXPANDTABS | format |
                                     (width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
  SIZE size = {need.right - need.left, need.bottom - need.top};
  return size;
}

int dpiOf(HWND window) {
  HDC dc = GetDC(window);
  int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(window, dc);
  // 96 is the baseline that MulDiv in fitCheckBox scales from, so an unreadable DPI leaves sizes
  // unscaled.
  return dpi > 0 ? dpi : 96;
}

}  // namespace

int fitTextHeight(HWND control, const char* text) {
  LONG style = GetWindowLongA(control, GWL_STYLE);
  UINT format = 0;
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  if (style & SS_EDITCONTROL) format |= DT_EDITCONTROL;
  RECT inside;
  GetClientRect(control, &inside);
  // A height of 0 makes fitGrowControl's grow negative, so nothing changes.
  if (text[0] == '\0' || inside.right <= 0) return 0;
  return measure(control, text, inside.right, format).cy;
}

int fitGrowControl(HWND dialog, int id, int height) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return 0;
  RECT r = childRect(dialog, control);
  // Controls only grow. A control 20 high asked for 52 grows by 32, and one asked for 12 stays as
  // it is.
  const int grow = height - (r.bottom - r.top);
  if (grow <= 0) return 0;
  // Whatever lies below the control moves down with its new lines.
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (child == control) continue;
    RECT c = childRect(dialog, child);
    // Only children starting at or below the control's old bottom move. Those beside it keep their
    // places.
    if (c.top >= r.bottom) SetWindowPos(child, nullptr, c.left, c.top + grow, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SetWindowPos(control, nullptr, 0, 0, r.right - r.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT w, work;
  GetWindowRect(dialog, &w);
  const int newHeight = w.bottom - w.top + grow;
  // The dialog moves up by half its growth to stay centred: growing by 32 moves it up 16. Then it
  // is kept within the work area, bottom first, so a dialog taller than the work area ends with
  // its top at the work area's top.
  int top = w.top - grow / 2;
  if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
    if (top + newHeight > work.bottom) top = work.bottom - newHeight;
    if (top < work.top) top = work.top;
  }
  SetWindowPos(dialog, nullptr, w.left, top, w.right - w.left, newHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  return grow;
}

void fitSetText(HWND dialog, int id, const char* text) {
  SetDlgItemTextA(dialog, id, text);
  HWND control = GetDlgItem(dialog, id);
  if (control != nullptr) fitGrowControl(dialog, id, fitTextHeight(control, text));
}

void fitCheckBox(HWND dialog, int id, int limitId) {
  HWND box = GetDlgItem(dialog, id);
  HWND limit = GetDlgItem(dialog, limitId);
  if (box == nullptr || limit == nullptr) return;
  char caption[256];
  GetWindowTextA(box, caption, sizeof caption);
  RECT r = childRect(dialog, box);
  // The box may widen up to the right edge of the limit control.
  const int room = childRect(dialog, limit).right - r.left;
  // The box itself and the gap before the caption, and a pixel of the focus frame
  // on either side.
  const int mark = MulDiv(17, dpiOf(box), 96) + 2;
  SIZE line = measure(box, caption, 0, 0);
  // The caption already fits on one line at the current width.
  if (mark + line.cx <= r.right - r.left) return;
  if (mark + line.cx <= room) {
    SetWindowPos(box, nullptr, 0, 0, mark + line.cx, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  // Wider than the room: the caption wraps within it, and the box grows downwards.
  SetWindowLongA(box, GWL_STYLE, GetWindowLongA(box, GWL_STYLE) | BS_MULTILINE);
  SetWindowPos(box, nullptr, 0, 0, room, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Wrapping at room minus mark leaves space for the box. The two pixels added keep room for the
  // focus frame.
  SIZE wrapped = measure(box, caption, room - mark, 0);
  fitGrowControl(dialog, id, wrapped.cy + 2);
}

// Doubles each '&' so a control that reads prefixes shows it as is. Copying stops at the first
// character whose copy would leave no room for the terminator, so a pair is never split. With size
// 4, "a&b" becomes "a&&".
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
