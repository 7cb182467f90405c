// The registry calls of platform/utf8_api.h.
#include <windows.h>

#include "platform/utf8_api.h"
#include "platform/utf8_wide.h"

namespace {

// Only REG_SZ and REG_EXPAND_SZ are converted; every other type, REG_MULTI_SZ among them, passes
// through as bytes.
int isString(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// A name that cannot be converted: the registry calls return their reason.
LONG conversionFailure(void) { return (LONG)GetLastError(); }

}  // namespace

LONG RegCreateKeyExU(HKEY root, const char* subKey, DWORD reserved, char* keyClass, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, HKEY* key, DWORD* disposition) {
  WideText wide(subKey);
  if (!wide.ok()) return conversionFailure();
  // A class text is not converted: only a null one is taken.
  if (keyClass != nullptr) return ERROR_INVALID_PARAMETER;
  return RegCreateKeyExW(root, wide.get(), reserved, nullptr, options, access, security, key, disposition);
}

LONG RegOpenKeyExU(HKEY root, const char* subKey, DWORD options, REGSAM access, HKEY* key) {
  WideText wide(subKey);
  if (!wide.ok()) return conversionFailure();
  return RegOpenKeyExW(root, wide.get(), options, access, key);
}

LONG RegSetValueExU(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size) {
  WideText wideName(name);
  if (!wideName.ok()) return conversionFailure();
  if (!isString(type)) return RegSetValueExW(key, wideName.get(), reserved, type, data, size);
  // String data is read as NUL-terminated UTF-8; size is not used.
  WideText wideData((const char*)data);
  if (!wideData.ok()) return conversionFailure();
  // The wide size counts the terminator: "ab" is 3 units, 6 bytes.
  const DWORD bytes = (DWORD)(lstrlenW(wideData.get()) + 1) * sizeof(wchar_t);
  return RegSetValueExW(key, wideName.get(), reserved, type, (const BYTE*)wideData.get(), bytes);
}

LONG RegQueryValueExU(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size) {
  WideText wideName(name);
  if (!wideName.ok()) return conversionFailure();
  DWORD found = REG_NONE, need = 0;
  // The first call asks only for the type and the stored size in bytes.
  LONG status = RegQueryValueExW(key, wideName.get(), reserved, &found, nullptr, &need);
  // The type is reported even when the query fails.
  if (type != nullptr) *type = found;
  if (status != ERROR_SUCCESS) return status;
  if (!isString(found)) return RegQueryValueExW(key, wideName.get(), reserved, type, data, size);
  // Room for the stored units and a terminator they may lack.
  const DWORD units = need / sizeof(wchar_t) + 1;
  // A need of 6 bytes gives 3 + 1 = 4 units.
  WideRoom wide((int)units);
  if (wide.get() == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  DWORD got = need;
  status = RegQueryValueExW(key, wideName.get(), reserved, &found, (BYTE*)wide.get(), &got);
  if (status != ERROR_SUCCESS) return status;  // changed in between: as the system says
  DWORD count = got / sizeof(wchar_t);
  // Bounded to the room, so the scan below stays inside it.
  if (count > units - 1) count = units - 1;
  while (count > 0 && wide.get()[count - 1] == 0) --count;  // its own terminators
  // Each unit makes at most 3 bytes: 4 units ask for 13.
  if (data == nullptr) {
    *size = count * 3 + 1;  // asked only for the room it needs
    return ERROR_SUCCESS;
  }
  const int bytes = wideResult(wide.get(), (int)count, (char*)data, (int)*size);
  if (bytes < 0) {
    const LONG reason = (LONG)GetLastError();
    // Conversion errors other than a short buffer are returned as they are.
    if (reason != ERROR_INSUFFICIENT_BUFFER) return reason;
    *size = count * 3 + 1;
    return ERROR_MORE_DATA;
  }
  *size = (DWORD)bytes + 1;
  return ERROR_SUCCESS;
}

LONG RegDeleteValueU(HKEY key, const char* name) {
  WideText wide(name);
  if (!wide.ok()) return conversionFailure();
  return RegDeleteValueW(key, wide.get());
}

LONG RegDeleteKeyU(HKEY root, const char* subKey) {
  WideText wide(subKey);
  if (!wide.ok()) return conversionFailure();
  return RegDeleteKeyW(root, wide.get());
}

LONG RegEnumKeyU(HKEY key, DWORD index, char* name, DWORD size) {
  // A key's name has at most 255 units.
  wchar_t wide[256];
  // Errors, ERROR_NO_MORE_ITEMS past the last key among them, are returned as they are.
  const LONG status = RegEnumKeyW(key, index, wide, 256);
  if (status != ERROR_SUCCESS) return status;
  // Any conversion failure, a bad surrogate as well as a short buffer, reads as ERROR_MORE_DATA.
  return wideResult(wide, -1, name, (int)size) < 0 ? ERROR_MORE_DATA : ERROR_SUCCESS;
}
