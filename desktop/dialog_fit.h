// Makes a dialog's texts fit their controls at run time. The templates are sized for
// ordinary products; a long product name, folder or caption (every value the record
// allows) would otherwise be cut at the control's edge. Texts are measured in the
// control's own font with the flags the static control draws with, so the result
// holds at any system DPI.
//
// Text controls grow downwards only: a control whose text needs more lines is made
// taller, every control that starts at or below its old bottom moves down by as
// much, and the dialog grows by as much and moves up by half of it, so that it stays
// centred; its top never leaves the screen. A dialog whose texts already fit is not
// touched, pixel for pixel.
//
// The static texts that show record texts carry SS_NOPREFIX (an "&" is shown as
// written) and SS_EDITCONTROL (a word wider than the line, such as a long folder
// name, is broken inside the word instead of running past the edge); both are in
// the templates. Buttons have no such style: their captions go through
// doubleAmpersands.
#pragma once

#include <windows.h>

// The height in pixels that text needs in the static control, wrapped at its width.
int fitTextHeight(HWND control, const char* text);

// Grows the control (see above) to at least height pixels. Returns the pixels the
// dialog grew by (0 when it was tall enough).
int fitGrowControl(HWND dialog, int id, int height);

// Sets the control's text and grows it when the text needs more lines.
void fitSetText(HWND dialog, int id, const char* text);

// Widens a check box to show its whole caption, up to the right edge of the control
// limitId. A box wide enough is not touched.
void fitCheckBox(HWND dialog, int id, int limitId);

// Copies text into out (size bytes, NUL included, cut to fit) with each "&"
// doubled, so that a button shows it instead of underlining the next letter.
void doubleAmpersands(const char* text, char* out, unsigned size);
