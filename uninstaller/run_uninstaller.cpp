// Uninstaller entry. The uninstaller window, removal and self-deleting batch are not
// built yet; until then the entry reports that it was chosen and ends.
#include "uninstaller/uninstaller.h"

int runUninstaller(HINSTANCE, HINSTANCE, LPSTR, int) {
  OutputDebugStringA("setupstub: uninstaller mode\n");
  return 20;
}
