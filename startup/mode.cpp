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
  for (long position = 1; n >= 0; --n, ++position) {
    const unsigned char* t = (const unsigned char*)text + position - 1;
    long i = 0;
    while (i < m && foldCase(t[i]) == foldCase((unsigned char)pattern[i])) ++i;
    if (i == m) return (int)position;
  }
  return 0;
}

int isUninstallerPath(const char* path) { return findSubstringNoCase(path, "uninst") != 0; }
