// Installer entry. The installer window, dialogs and worker are not built yet; until
// then the entry reports that it was chosen and ends.
#include "installer/installer.h"

int runInstaller(HINSTANCE, HINSTANCE, LPSTR, int) {
  OutputDebugStringA("setupstub: installer mode\n");
  return 10;
}
