// Which of its two modes the program runs in: a program whose path contains
// "uninst" in any letter case is the uninstaller.
#pragma once

// The 1-based position of the first occurrence of pattern in text, comparing the
// ASCII letters A to Z without regard to case; 0 when there is none. An empty
// pattern is found at position 1.
int findSubstringNoCase(const char* text, const char* pattern);

// 1 when the program at this full path runs as the uninstaller (folders count too).
int isUninstallerPath(const char* path);
