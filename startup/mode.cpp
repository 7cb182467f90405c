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

int isUninstallerPath(const char* path, const char* uninstallerName) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  if (findSubstringNoCase(name, "uninst") != 0) return 1;
  if (uninstallerName == nullptr || uninstallerName[0] == '\0') return 0;
  size_t i = 0;
  for (; name[i] != '\0' && uninstallerName[i] != '\0'; ++i)
    if (foldCase((unsigned char)name[i]) != foldCase((unsigned char)uninstallerName[i])) return 0;
  return name[i] == '\0' && uninstallerName[i] == '\0';
}
