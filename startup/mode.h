// Which of its two modes the program runs in. What the program carries decides, and
// the machine's record of the installation, never its file name:
//
//   - a program that carries product files (an installer always does: File1 on)
//     installs, whatever its name or folder;
//   - a program that carries none (the uninstaller an installation assembled) removes
//     the installation only when the product's uninstall entry names this very file:
//     it stands in that installation;
//   - otherwise it removes nothing and says why: the product is not installed (no
//     entry: as after a first run of a kept uninstaller), or the entry names another
//     uninstaller (this one is a stray copy).
//
// A setup saved as "uninstall-Adv.exe", or built for a product called
// "UninstallPro", must install, and never delete files next to it.
#pragma once

enum ProgramMode {
  modeInstall,
  modeUninstall,
  modeNotInstalled,    // no uninstall entry for the product
  modeOtherInstaller,  // the entry names another file
};

// carriesProductFiles: the program's archive holds a product file; recorded: the
// product's uninstall entry has a command; namesThisFile: that command's program is
// this very file.
ProgramMode chooseMode(int carriesProductFiles, int recorded, int namesThisFile);

// The program path in an uninstall command: the text between the quotes of a
// quoted command (what the installer writes), else the whole command up to its end.
// Returns 1, or 0 when the path is empty, a quote is not closed, or the path does
// not fit size characters with its terminator.
int uninstallCommandPath(const char* command, char* path, unsigned size);

// The 1-based position of the first occurrence of pattern in text, comparing the
// ASCII letters A to Z without regard to case; 0 when there is none. An empty
// pattern is found at position 1.
int findSubstringNoCase(const char* text, const char* pattern);
