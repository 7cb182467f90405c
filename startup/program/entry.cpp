// The program's entry point, in place of the C run-time's start-up code.
//
// That code would cost about 10 KB of the image (its initialisation, unwind tables
// and imports) and does nothing this program needs: there are no static
// constructors, no thread-local data and no exit handlers, and the few msvcrt
// functions the program calls (memcpy and the like) are plain DLL calls that need no
// set-up of ours. So the entry point calls WinMain with the values the run-time would
// pass and ends the process with its result.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

namespace {

// The command line after the program's name, which may be quoted.
LPSTR argumentsOf(LPSTR line) {
  if (*line == '"') {
    ++line;
    while (*line != '\0' && *line != '"') ++line;
    if (*line == '"') ++line;
  } else {
    while (*line != '\0' && *line != ' ' && *line != '\t') ++line;
  }
  while (*line == ' ' || *line == '\t') ++line;
  return line;
}

}  // namespace

// The stack is realigned: Windows promises only 4 bytes at the entry point.
extern "C" __attribute__((noreturn, force_align_arg_pointer)) void setupEntry(void) {
  STARTUPINFOA startup;
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
  ExitProcess((UINT)WinMain(GetModuleHandleA(nullptr), nullptr, argumentsOf(GetCommandLineA()), show));
}
