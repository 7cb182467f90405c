#include "desktop/single_run.h"

#include <windows.h>

#include "desktop/format_text.h"
#include "desktop/installation.h"
#include "platform/utf8_api.h"

void singleRunName(const char* appId, char* name, unsigned size) {
  formatText(name, size, "Global\\SetupRun-%s", appId);
  for (char* c = name + 7; *c != '\0'; ++c)
    if (*c == '\\') *c = '_';
}

int claimSingleRun(void) {
  char appId[256], name[300];
  appIdText(appId, sizeof appId);
  singleRunName(appId, name, sizeof name);
  // Held until the process ends: the handle is never closed.
  wchar_t wide[300];
  if (utf8ToWide(name, -1, wide, 300) < 0) return 1;  // cut inside a character: none to share
  HANDLE mutex = CreateMutexW(nullptr, TRUE, wide);
  return mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
}
