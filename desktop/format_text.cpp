#include "desktop/format_text.h"

#include <stdarg.h>
#include <string.h>

#include "shell/link_path.h"

int formatText(char* dest, unsigned size, const char* format, ...) {
  // wsprintfA never writes more than 1024 bytes; each %s argument of ours is a
  // bounded field, but the sum can still exceed a small destination.
  char scratch[1025];
  va_list args;
  va_start(args, format);
  int n = wvsprintfA(scratch, format, args);
  va_end(args);
  if (size == 0) return 0;
  if (n < 0) n = 0;
  if ((unsigned)n >= size) n = (int)size - 1;
  // A cut text ends at a whole character: the wide API refuses a cut sequence.
  n = (int)utf8Boundary(scratch, (unsigned)n);
  memcpy(dest, scratch, (size_t)n);
  dest[n] = '\0';
  return n;
}
