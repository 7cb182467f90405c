/* Keeps the installer's roll-back dialog on the screen until the test has looked at
 * it. The roll-back starts at the dialog's first timer tick, a tenth of a second
 * after it appears, and is over a few milliseconds later: too quick to be seen for
 * sure. The cancel test hooks the installer's interface thread (WH_GETMESSAGE) with
 * holdRollBack from this DLL, which Windows then loads into the installer. The hook
 * holds that first tick back until the test sets the event "e2e-rollback-go" (a
 * minute at most), and meanwhile answers the messages the test sends, so the dialog
 * can be read and has been painted, as it stands when the roll-back begins. Nothing
 * else of the installer changes.
 *
 * Which dialog is the roll-back's is told without looking at what the test checks:
 * both the progress and the roll-back dialog are "Installing" dialogs, and the hook
 * is set while the welcome dialog shows, so the first one that gets a tick is the
 * progress dialog, and the next one the roll-back dialog. */
#include <windows.h>

static HWND progressDialog;
static int held;

static int isInstallingDialog(HWND window) {
  char name[16], text[16];
  if (!GetClassNameA(window, name, sizeof name) || lstrcmpA(name, "#32770") != 0) return 0;
  return GetWindowTextA(window, text, sizeof text) > 0 && lstrcmpA(text, "Installing") == 0;
}

/* Waits for the go event, answering sent messages, never longer than a minute. */
static void waitForGo(void) {
  HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, "e2e-rollback-go");
  if (go == NULL) return;
  DWORD start = GetTickCount();
  while (GetTickCount() - start < 60000) {
    if (MsgWaitForMultipleObjects(1, &go, FALSE, 100, QS_SENDMESSAGE) == WAIT_OBJECT_0) break;
    MSG msg;
    PeekMessageA(&msg, NULL, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  CloseHandle(go);
}

__declspec(dllexport) LRESULT CALLBACK holdRollBack(int code, WPARAM removed, LPARAM param) {
  const MSG* msg = (const MSG*)param;
  if (code == HC_ACTION && removed == PM_REMOVE && msg->message == WM_TIMER && !held &&
      isInstallingDialog(msg->hwnd)) {
    if (progressDialog == NULL) {
      progressDialog = msg->hwnd;
    } else if (msg->hwnd != progressDialog) {
      held = 1;
      waitForGo();
    }
  }
  return CallNextHookEx(NULL, code, removed, param);
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)self;
  (void)reason;
  (void)reserved;
  return TRUE;
}
