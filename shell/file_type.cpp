#include "shell/file_type.h"

#include "platform/utf8_api.h"

namespace {

const char openCommandFormat[] = "\"%s\" \"%%1\"";
const char defaultIconValue[] = "%1";
const char openCommandSuffix[] = "\\shell\\open\\command";
// The machine's own classes: what the merged HKEY_CLASSES_ROOT view shows, but
// without the user's classes over them. A setup run with administrator rights
// neither reads the class it writes under from what the user may change, nor
// writes into a key the user's view would make it.
const char classesRoot[] = "Software\\Classes\\";

unsigned textLength(const char* text) {
  unsigned n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

// Appends text to the NUL-terminated contents of buffer (size bytes). Leaves the
// buffer unchanged and returns 0 when the result would not fit.
int appendWholeOrNothing(char* buffer, unsigned size, const char* text) {
  unsigned used = textLength(buffer);
  unsigned extra = textLength(text);
  if (used + extra >= size) return 0;
  for (unsigned i = 0; i <= extra; ++i) buffer[used + i] = text[i];
  return 1;
}

// buffer := first + second, or 0 (and an empty buffer) when that does not fit.
int joinText(char* buffer, unsigned size, const char* first, const char* second) {
  buffer[0] = '\0';
  if (appendWholeOrNothing(buffer, size, first) && appendWholeOrNothing(buffer, size, second)) return 1;
  buffer[0] = '\0';
  return 0;
}

// Opens (create 0) or creates a key below the machine's classes.
int openClassKey(const char* path, int create, HKEY* key) {
  char full[sizeof classesRoot + fileTypePathSize];
  if (!joinText(full, sizeof full, classesRoot, path)) return 0;
  if (create)
    return RegCreateKeyExU(HKEY_LOCAL_MACHINE, full, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                           key, nullptr) == ERROR_SUCCESS;
  return RegOpenKeyExU(HKEY_LOCAL_MACHINE, full, 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, key) ==
         ERROR_SUCCESS;
}

// Reads the default value of an open key into buffer (fileTypePathSize bytes).
int readDefaultValue(HKEY key, char* buffer) {
  DWORD size = (DWORD)fileTypePathSize, type = REG_NONE;
  // The value comes back terminated, or not at all; a key without one reads as "".
  const LONG status = RegQueryValueExU(key, nullptr, nullptr, &type, (BYTE*)buffer, &size);
  if (status == ERROR_FILE_NOT_FOUND) type = REG_SZ;
  if ((status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    buffer[0] = '\0';
    return 0;
  }
  if (status != ERROR_SUCCESS) buffer[0] = '\0';
  return 1;
}

int setDefaultValue(HKEY key, const char* text) {
  return RegSetValueExU(key, nullptr, 0, REG_SZ, (const BYTE*)text, textLength(text)) == ERROR_SUCCESS;
}

// Creates classKey + suffix and sets its default value. Failures are quiet.
void writeClassValue(const char* classKey, const char* suffix, const char* value) {
  char path[fileTypePathSize];
  if (!joinText(path, sizeof path, classKey, suffix)) return;
  HKEY key;
  if (!openClassKey(path, 1, &key)) return;
  setDefaultValue(key, value);
  RegCloseKey(key);
}

void writeOpenCommand(const char* classKey, const char* programPath) {
  // wsprintfA may write up to 1024 bytes, so it gets a scratch buffer that large;
  // a path that would not fit whole is not written at all rather than cut.
  char command[1024];
  if (textLength(programPath) + sizeof openCommandFormat >= sizeof command) return;
  wsprintfA(command, openCommandFormat, programPath);
  writeClassValue(classKey, openCommandSuffix, command);
}

// Returns 1 and the registered open command in output, else 0.
int readOpenCommand(const char* classKey, char* output) {
  char path[fileTypePathSize];
  if (!joinText(path, sizeof path, classKey, openCommandSuffix)) return 0;
  HKEY key;
  if (!openClassKey(path, 0, &key)) return 0;
  char value[fileTypePathSize];
  int found = readDefaultValue(key, value);
  RegCloseKey(key);
  if (found && output != nullptr) {
    for (unsigned i = 0; i < fileTypePathSize; ++i) output[i] = value[i];
  }
  return found;
}

}  // namespace

int firstCommandLineArgument(const char* commandLine, char* out, unsigned outSize) {
  if (out == nullptr || outSize == 0) return 0;
  out[0] = '\0';
  if (commandLine == nullptr) return 0;
  const char* p = commandLine;
  char end;
  if (*p == '"') {
    // A quoted program name runs to the next quote; a quote left open runs to the
    // end of the line, as the run-time library reads it.
    ++p;
    end = '"';
  } else {
    end = ' ';
  }
  unsigned n = 0;
  while (p[n] != '\0' && p[n] != end && (end == '"' || p[n] != '\t')) {
    if (n + 1 >= outSize) {
      out[0] = '\0';
      return 0;
    }
    out[n] = p[n];
    ++n;
  }
  out[n] = '\0';
  return n > 0;
}

int deleteLeafClassKey(char* keyPath, const char* suffix, int go) {
  if (!go) return 0;
  unsigned cut = textLength(keyPath);
  if (!appendWholeOrNothing(keyPath, fileTypePathSize, suffix)) return 0;
  int deleted = 0;
  HKEY key;
  char full[sizeof classesRoot + fileTypePathSize];
  if (joinText(full, sizeof full, classesRoot, keyPath) && openClassKey(keyPath, 0, &key)) {
    char child[fileTypePathSize];
    if (RegEnumKeyU(key, 0, child, sizeof child) != ERROR_SUCCESS) {
      deleted = RegDeleteKeyU(HKEY_LOCAL_MACHINE, full) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
  }
  keyPath[cut] = '\0';
  return deleted;
}

void registerFileTypeFor(const char* extension, unsigned flags, char* output,
                         const char* programPath) {
  int found = 0;
  char extensionKey[8];
  char classKey[fileTypePathSize];
  int create = (flags & ftCreate) != 0;
  int created = 0;

  // Creating needs the program's path: no half association without its command.
  if (create && programPath == nullptr) extension = nullptr;
  if (extension != nullptr && textLength(extension) <= fileTypeExtensionLimit &&
      validFileTypeName(extension) && joinText(extensionKey, sizeof extensionKey, ".", extension)) {
    HKEY key;
    int ok = openClassKey(extensionKey, 0, &key);
    if (ok) {
      // A class name that is no plain key name would address other keys: an empty
      // one the root of the classes, one with a backslash a key below another class.
      ok = readDefaultValue(key, classKey) && validFileTypeName(classKey);
      RegCloseKey(key);
    } else if (create) {
      joinText(classKey, sizeof classKey, extension, "file");
      if (openClassKey(extensionKey, 1, &key)) {
        setDefaultValue(key, classKey);
        RegCloseKey(key);
        ok = 1;
        created = 1;
      }
    }
    if (ok) {
      if (created) writeClassValue(classKey, "\\DefaultIcon", defaultIconValue);
      if (create) {
        if (programPath != nullptr) writeOpenCommand(classKey, programPath);
      } else if (flags & ftRemove) {
        int r = deleteLeafClassKey(classKey, openCommandSuffix, 1);
        r = deleteLeafClassKey(classKey, "\\shell\\open", r);
        deleteLeafClassKey(classKey, "\\shell", r);
      } else {
        found = readOpenCommand(classKey, output);
      }
    }
  }
  if (!found && output != nullptr) output[0] = '\0';
}

int validFileTypeName(const char* name) {
  unsigned n = 0;
  for (; name[n] != '\0'; ++n) {
    const unsigned char c = (unsigned char)name[n];
    if (n == fileTypeClassLimit || c < 0x20 || c == 0x7F || c == '\\') return 0;
  }
  return n > 0;
}

int ownProgramPath(char* path, unsigned size) {
  if (size == 0) return 0;
  // The module the system loaded, not what the command line claims; a cut path would
  // name another file.
  DWORD n = GetModuleFileNameU(nullptr, path, size);
  if (n == 0 || n >= size) {
    path[0] = '\0';
    return 0;
  }
  path[n] = '\0';
  return 1;
}

void registerFileType(const char* extension, unsigned flags, char* output) {
  char programPath[1024];
  registerFileTypeFor(extension, flags, output, ownProgramPath(programPath, sizeof programPath) ? programPath : nullptr);
}
