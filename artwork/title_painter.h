// The gradient title painter: a second background painter that fills a window's
// client area with a vertical gradient from the configuration record's
// backgroundColor (top) to its gradientColor (bottom) and writes the three title
// lines on it in white with a black drop shadow. Suited to a WM_ERASEBKGND or
// WM_PAINT handler.
#pragma once

#include <windows.h>

// Paints the client area of window on dc from the process's configuration record.
// dc's background mode is restored and its text colour left white. Returns what
// restoring the background mode returned (the transparent mode used for the text),
// which carries no meaning; does nothing and returns 0 when there is no record.
int paintTitleBackground(HWND window, HDC dc);

// One channel (0 red, 1 green, 2 blue) of the gradient at step of steps:
// (gradient * step + background * (steps - step)) / steps, truncated. Returns the
// background's channel when steps is not positive, and 0 for another channel.
int blendChannel(int channel, int step, int steps);
