// Which of its two modes the program runs in: a program whose own file name contains
// "uninst" in any letter case, or is the product's uninstaller name, is the
// uninstaller. The folders of its path play no part: a setup saved in a folder such
// as C:\Uninstallers must install, not remove files of the same names there.
#pragma once

// The 1-based position of the first occurrence of pattern in text, comparing the
// ASCII letters A to Z without regard to case; 0 when there is none. An empty
// pattern is found at position 1.
int findSubstringNoCase(const char* text, const char* pattern);

// 1 when the program at this full path runs as the uninstaller: its file name (after
// the last '\' or '/') contains "uninst", or equals uninstallerName (ASCII case
// ignored; null or empty: no such name).
int isUninstallerPath(const char* path, const char* uninstallerName);
