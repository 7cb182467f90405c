// Bounded text formatting for both modes: every message, caption and registry name
// is formatted into a fixed buffer, and nothing is ever written past its end.
#pragma once

#include <windows.h>

// appendCutToFit, the bounded append of every path and text, and endsWithNoCase.
#include "shell/link_path.h"

// wsprintfA into a bounded buffer: formats into a scratch buffer of the 1024 bytes
// wsprintfA may write, then copies at most size - 1 bytes. Returns the length kept.
int formatText(char* dest, unsigned size, const char* format, ...);
