#include "shell/link_path.h"

#include <string.h>

unsigned utf8Boundary(const char* text, unsigned length) {
  // Back over the continuation bytes (10xxxxxx) to the sequence's first byte; the
  // sequence stays when all the bytes its first one announces are there.
  unsigned start = length;
  while (start > 0 && length - start < 4 && ((unsigned char)text[start - 1] & 0xC0) == 0x80) --start;
  // No lead byte (11xxxxxx) before the continuation run, or a plain ASCII last byte: nothing to
  // trim. Example: "a\xE2\x82" with length 3 backs start to 2, finds lead 0xE2 at index 1.
  if (start == 0 || ((unsigned char)text[start - 1] & 0xC0) != 0xC0) return length;
  const unsigned char lead = (unsigned char)text[start - 1];
  const unsigned need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // For that example need is 3 and only 2 bytes remain, so 1 is returned and the partial sequence
  // is dropped.
  return length - (start - 1) >= need ? length : start - 1;
}

int appendCutToFit(char* dest, unsigned size, const char* text) {
  if (size == 0) return 0;
  // Counted here: strnlen would bring a run-time library's unwind tables along.
  unsigned used = 0;
  while (used < size - 1 && dest[used] != '\0') ++used;
  unsigned i = 0;
  while (text[i] != '\0' && used + 1 < size) dest[used++] = text[i++];
  // Cut, then never inside a character: the wide API refuses a cut sequence.
  if (text[i] != '\0') used = utf8Boundary(dest, used);
  dest[used] = '\0';
  return text[i] == '\0';
}

int endsWithNoCase(const char* name, const char* ending) {
  const size_t n = strlen(name), m = strlen(ending);
  if (n < m) return 0;
  for (size_t i = 0; i < m; ++i) {
    char a = name[n - m + i], b = ending[i];
    if (a >= 'A' && a <= 'Z') a = (char)(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = (char)(b - 'A' + 'a');
    if (a != b) return 0;
  }
  return 1;
}

unsigned formatOneString(char* dest, unsigned size, const char* format, const char* text) {
  if (size == 0) return 0;
  dest[0] = '\0';
  for (const char* f = format; *f != '\0'; ++f) {
    if (f[0] == '%' && f[1] == 's') {
      appendCutToFit(dest, size, text);
      ++f;
    } else {
      // "%%" gives one percent sign; any other character stands for itself.
      const char one[2] = {f[0], '\0'};
      // Skips the second '%' so "%%" yields a single percent sign.
      if (f[0] == '%' && f[1] == '%') ++f;
      appendCutToFit(dest, size, one);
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
  int fits = appendCutToFit(path, size, folder);
  if (!toStartup) {
    // After a failed append the && stops further appends, but *groupEnd is still set from what was
    // written.
    fits = fits && appendCutToFit(path, size, "\\") && appendCutToFit(path, size, group);
    *groupEnd = (unsigned)strlen(path);
    if (subfolder[0] != '\0') {
      fits = fits && appendCutToFit(path, size, "\\") && appendCutToFit(path, size, subfolder);
      *subEnd = (unsigned)strlen(path);
    }
  }
  return fits && appendCutToFit(path, size, "\\") && appendCutToFit(path, size, linkName) &&
         appendCutToFit(path, size, ".lnk");
}

int joinInstalledPath(const char* dir, int inSamples, const char* name, char* path,
                      unsigned size) {
  if (size == 0) return 0;
  path[0] = '\0';
  int fits = appendCutToFit(path, size, dir);
  if (inSamples) fits = fits && appendCutToFit(path, size, "\\Samples");
  return fits && appendCutToFit(path, size, "\\") && appendCutToFit(path, size, name);
}

int pathFreeOfReparsePoints(const char* path, unsigned from, unsigned long (*attributes)(const char*)) {
  const unsigned long missing = 0xFFFFFFFFul, reparsePoint = 0x400ul;
  char part[1024];
  const size_t length = strlen(path);
  if (length >= sizeof part || from > length) return 0;
  memcpy(part, path, length + 1);
  // Starting after index from leaves the folder ending at from untested; i reaching length
  // includes the last name.
  for (size_t i = from + 1; i <= length; ++i) {
    if (path[i] != '\\' && path[i] != '\0') continue;
    // Ends part at this separator to test the prefix alone; the next line puts the byte back.
    part[i] = '\0';
    const unsigned long a = attributes(part);
    part[i] = path[i];
    // Nothing lies below a part that is not there.
    if (a == missing) return 1;
    if (a & reparsePoint) return 0;
  }
  return 1;
}
