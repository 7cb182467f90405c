/*
 * Picks the program's mode from three facts the caller gathers, and offers two stateless text
 * helpers: a substring search blind to ASCII case, and the program path of an uninstall command.
 */
#include "startup/mode.h"

#include <cstring>

namespace {

inline unsigned char foldCase(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + ('a' - 'A')) : c;
}

}  // namespace

int findSubstringNoCase(const char* text, const char* pattern) {
  long m = (long)strlen(pattern);
  long n = (long)strlen(text) - m;
  // n counts the starts left: text "abc" with pattern "BC" gives n 1, and the match is at position
  // 2.
  for (long position = 1; n >= 0; --n, ++position) {
    const unsigned char* t = (const unsigned char*)text + position - 1;
    long i = 0;
    while (i < m && foldCase(t[i]) == foldCase((unsigned char)pattern[i])) ++i;
    if (i == m) return (int)position;
  }
  return 0;
}

ProgramMode chooseMode(int carriesProductFiles, int recorded, int namesThisFile) {
  if (carriesProductFiles) return modeInstall;
  if (!recorded) return modeNotInstalled;
  return namesThisFile ? modeUninstall : modeOtherInstaller;
}

int uninstallCommandPath(const char* command, char* path, unsigned size) {
  if (size == 0) return 0;
  path[0] = 0;
  const char* from = command;
  char stop = 0;
  if (*from == '"') {
    ++from;
    stop = '"';
  }
  unsigned n = 0;
  // An unquoted command has stop 0, so spaces stay in the path; with size 4, at most three
  // characters fit.
  for (; from[n] != 0 && from[n] != stop; ++n)
    if (n + 1 >= size) {
      path[0] = 0;
      return 0;
    }
  if (n == 0 || (stop != 0 && from[n] != stop)) return 0;
  for (unsigned i = 0; i < n; ++i) path[i] = from[i];
  path[n] = 0;
  return 1;
}
