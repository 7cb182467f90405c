#include "desktop/single_run.h"

#include <windows.h>

#include "desktop/format_text.h"
#include "desktop/installation.h"

void singleRunName(const char* appId, char* name, unsigned size) {
  formatText(name, size, "Global\\SetupRun-%s", appId);
  for (char* c = name + 7; *c != '\0'; ++c)
    if (*c == '\\') *c = '_';
}

int claimSingleRun(void) {
  char appId[256], name[300];
  productAppId(appId, sizeof appId);
  singleRunName(appId, name, sizeof name);
  // Held until the process ends: the handle is never closed.
  HANDLE mutex = CreateMutexA(nullptr, TRUE, name);
  return mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
}
