#include "shell/link_path.h"

#include <string.h>

int appendText(char* dest, unsigned size, const char* text) {
  if (size == 0) return 0;
  unsigned used = (unsigned)strnlen(dest, size - 1);
  unsigned i = 0;
  while (text[i] != '\0' && used + 1 < size) dest[used++] = text[i++];
  dest[used] = '\0';
  return text[i] == '\0';
}

unsigned formatOneString(char* dest, unsigned size, const char* format, const char* text) {
  if (size == 0) return 0;
  dest[0] = '\0';
  for (const char* f = format; *f != '\0'; ++f) {
    if (f[0] == '%' && f[1] == 's') {
      appendText(dest, size, text);
      ++f;
    } else {
      // "%%" gives one percent sign; any other character stands for itself.
      const char one[2] = {f[0], '\0'};
      if (f[0] == '%' && f[1] == '%') ++f;
      appendText(dest, size, one);
    }
  }
  return (unsigned)strlen(dest);
}

int joinLinkPath(const char* folder, const char* group, const char* subfolder,
                 const char* linkName, int toStartup, char* path, unsigned size,
                 unsigned* groupEnd, unsigned* subEnd) {
  *groupEnd = *subEnd = 0;
  if (size == 0) return 0;
  path[0] = '\0';
  int fits = appendText(path, size, folder);
  if (!toStartup) {
    fits = fits && appendText(path, size, "\\") && appendText(path, size, group);
    *groupEnd = (unsigned)strlen(path);
    if (subfolder[0] != '\0') {
      fits = fits && appendText(path, size, "\\") && appendText(path, size, subfolder);
      *subEnd = (unsigned)strlen(path);
    }
  }
  return fits && appendText(path, size, "\\") && appendText(path, size, linkName) &&
         appendText(path, size, ".lnk");
}

int joinInstalledPath(const char* dir, int inSamples, const char* name, char* path,
                      unsigned size) {
  if (size == 0) return 0;
  path[0] = '\0';
  int fits = appendText(path, size, dir);
  if (inSamples) fits = fits && appendText(path, size, "\\Samples");
  return fits && appendText(path, size, "\\") && appendText(path, size, name);
}
