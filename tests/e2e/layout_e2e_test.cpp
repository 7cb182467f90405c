// The dialogs of a true-colour run (the installer's welcome, progress and finish, the
// uninstaller's two) at the system's DPI (run-e2e's E2E_DPI; runs at 96 and 144): the
// dialog's size follows its dialog units in the system-scaled font, every control lies
// inside it and clear of the others, each text fits its control when measured in
// that font, and the pictures keep their pixel sizes. A product with the longest
// texts the record holds, "&" in each, gets dialogs grown to show them whole and as
// written, on the screen.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

#include "e2e/driver.h"
#include "e2e/product.h"
#include "startup/exit_codes.h"

using namespace e2e;

namespace {

const DWORD appear = 30000;
const char dialogClass[] = "#32770";

std::string data(const std::string& name) { return env("E2E_DATA") + "\\" + name; }

// The font the dialog manager makes from the templates' "MS Sans Serif" 8 points at
// the system's DPI, in a memory device context, with the dialog base units it gives.
class DialogFont {
 public:
  explicit DialogFont(int dpi) {
    dc = CreateCompatibleDC(nullptr);
    font = CreateFontA(-MulDiv(8, dpi, 72), 0, 0, 0, 0, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_DONTCARE,
                       "MS Sans Serif");
    previous = SelectObject(dc, font);
    TEXTMETRICA metrics;
    GetTextMetricsA(dc, &metrics);
    SIZE size;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    GetTextExtentPoint32A(dc, alphabet, 52, &size);
    baseX = (size.cx / 26 + 1) / 2;
    baseY = metrics.tmHeight;
  }
  ~DialogFont() {
    SelectObject(dc, previous);
    DeleteObject(font);
    DeleteDC(dc);
  }
  // The room the text needs: wrapped at width, or on one line when width is 0.
  // flags adds DT_NOPREFIX or DT_EDITCONTROL as the control's style asks.
  SIZE measure(const std::string& text, int width, UINT flags = 0) const {
    RECT need = {0, 0, width, 0};
    UINT format = DT_CALCRECT | DT_EXPANDTABS | flags | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE);
    DrawTextA(dc, text.c_str(), -1, &need, format);
    return {need.right, need.bottom};
  }
  HDC dc;
  HFONT font;
  HGDIOBJ previous;
  int baseX, baseY;
};

int systemDpi() {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

RECT childRect(HWND dialog, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(HWND_DESKTOP, dialog, (POINT*)&r, 2);
  return r;
}

// What a button shows of its caption: "&&" is an "&", a single "&" underlines the
// letter after it and is not shown.
std::string shownCaption(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

bool overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

enum Height { asTemplate, mayGrow };

// Checks one dialog, whose template is cx by cy dialog units: as tall as that, or,
// for the longest texts, as tall or taller but on the screen.
void expectLaidOut(HWND dialog, int cx, int cy, const DialogFont& font, int dpi, Height height = asTemplate) {
  RECT client;
  GetClientRect(dialog, &client);
  EXPECT_NEAR(MulDiv(cx, font.baseX, 4), client.right, 1) << "width in dialog units";
  if (height == asTemplate) {
    EXPECT_NEAR(MulDiv(cy, font.baseY, 8), client.bottom, 1) << "height in dialog units";
  } else {
    EXPECT_GE(client.bottom, MulDiv(cy, font.baseY, 8) - 1) << "the dialog shrank";
    RECT frame, screen;
    GetWindowRect(dialog, &frame);
    GetWindowRect(GetDesktopWindow(), &screen);
    EXPECT_TRUE(frame.top >= screen.top && frame.bottom <= screen.bottom)
        << "the dialog runs off the screen: " << frame.top << " to " << frame.bottom;
  }
  RECT text = {0, 0, 0, 0};
  if (HWND control = GetDlgItem(dialog, 108)) text = childRect(dialog, control);
  for (HWND a = GetWindow(dialog, GW_CHILD); a; a = GetWindow(a, GW_HWNDNEXT))
    for (HWND b = GetWindow(a, GW_HWNDNEXT); b; b = GetWindow(b, GW_HWNDNEXT))
      EXPECT_FALSE(overlap(childRect(dialog, a), childRect(dialog, b)))
          << "controls " << GetDlgCtrlID(a) << " and " << GetDlgCtrlID(b) << " overlap";

  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char cls[64] = "";
    GetClassNameA(child, cls, sizeof cls);
    std::string caption = controlText(dialog, GetDlgCtrlID(child));
    SCOPED_TRACE(std::string(cls) + " " + std::to_string(GetDlgCtrlID(child)) + " '" + caption + "'");
    RECT r = childRect(dialog, child);
    EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom)
        << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ") outside "
        << client.right << "x" << client.bottom;
    RECT inside;
    GetClientRect(child, &inside);
    LONG style = GetWindowLongA(child, GWL_STYLE);
    if (lstrcmpiA(cls, "Static") == 0) {
      switch (style & SS_TYPEMASK) {
        case SS_LEFT: {
          if (caption.find('&') != std::string::npos) {
            EXPECT_TRUE(style & SS_NOPREFIX) << "the \"&\" is taken for an underline";
          }
          UINT flags = ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0) | ((style & SS_EDITCONTROL) ? DT_EDITCONTROL : 0);
          SIZE need = font.measure(caption, inside.right, flags);
          EXPECT_LE(need.cx, inside.right) << "a word is wider than the control";
          EXPECT_LE(need.cy, inside.bottom) << "the text needs " << need.cy << " pixels of height";
          break;
        }
        case SS_BITMAP:
          // The side picture keeps its 129 by 190 pixels at any DPI, left of the
          // text. (Its frame, a sunken edge in dialogs of this age, covers two
          // pixels on each side, at 96 DPI too.)
          EXPECT_GE(r.right - r.left, 129);
          EXPECT_GE(r.bottom - r.top, 190);
          EXPECT_LE(r.right, text.left) << "the picture runs into the text";
          break;
        case SS_ICON:
          EXPECT_GE(inside.right, 32);
          EXPECT_GE(inside.bottom, 32);
          EXPECT_LE(r.right, text.left) << "the icon runs into the text";
          break;
      }
    } else if (lstrcmpiA(cls, "Button") == 0) {
      SIZE need = font.measure(caption, 0);
      if ((style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
        // The box, a gap, then the caption.
        int box = MulDiv(13, dpi, 96) + MulDiv(4, dpi, 96);
        EXPECT_LE(box + need.cx, inside.right) << "the caption is cut";
      } else {
        EXPECT_LE(need.cx + 4, inside.right) << "the caption is cut";
      }
      EXPECT_LE(need.cy, inside.bottom);
    }
  }
}

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without this a program would be shown the DPI of 96 on Windows, and scaled.
    typedef BOOL(WINAPI * SetAware)();
    SetAware setAware = (SetAware)GetProcAddress(GetModuleHandleA("user32.dll"), "SetProcessDPIAware");
    if (setAware) setAware();
    dpi = systemDpi();
    ASSERT_EQ(atoi(env("E2E_DPI", "96").c_str()), dpi) << "the system did not take the DPI";
  }
  int dpi = 96;
};

TEST_F(LayoutTest, InstallerWelcomeAndProgress) {
  DialogFont font(dpi);
  Product big;
  ASSERT_TRUE(loadProduct(data("Big-Setup.exe"), &big));
  removeInstallation(big);
  std::string staged = env("E2E_WORK") + "\\Big-Setup.exe";
  ASSERT_TRUE(CopyFileA(data("Big-Setup.exe").c_str(), staged.c_str(), FALSE));
  HANDLE process = start(staged, "", env("E2E_WORK"));
  ASSERT_NE(nullptr, process);
  DWORD id = GetProcessId(process);

  HWND welcome = waitWindow(id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  {
    SCOPED_TRACE("welcome");
    expectLaidOut(welcome, 293, 167, font, dpi);
  }
  screenshot("layout-welcome");
  // The stage alone: the artwork in pixels, as at 96 DPI.
  ShowWindow(welcome, SW_HIDE);
  EXPECT_TRUE(screenshot("install-artwork"));
  ShowWindow(welcome, SW_SHOW);

  press(welcome, IDYES);
  HWND progress = waitWindow(id, "Installing", dialogClass, appear);
  ASSERT_NE(nullptr, progress);
  // While the large file is written, the longest path of the run is on show.
  std::string large = big.installDir + "\\Samples\\big.dat";
  for (int i = 0; i < 600 && controlText(progress, 106) != large; ++i) Sleep(20);
  {
    SCOPED_TRACE("progress");
    expectLaidOut(progress, 197, 69, font, dpi);
  }
  screenshot("layout-progress");
  press(progress, IDCANCEL);
  HWND question = waitWindow(id, "Confirm", dialogClass, appear);
  ASSERT_NE(nullptr, question);
  press(question, IDYES);
  EXPECT_EQ(exitCancelled, waitExit(process, 120000));
  CloseHandle(process);
  removeInstallation(big);
}

TEST_F(LayoutTest, InstallerFinishAndUninstaller) {
  DialogFont font(dpi);
  Product sample;
  ASSERT_TRUE(loadProduct(data("Sample-Setup.exe"), &sample));
  removeInstallation(sample);
  std::string staged = env("E2E_WORK") + "\\Sample-Setup.exe";
  ASSERT_TRUE(CopyFileA(data("Sample-Setup.exe").c_str(), staged.c_str(), FALSE));
  HANDLE process = start(staged, "", env("E2E_WORK"));
  ASSERT_NE(nullptr, process);
  DWORD id = GetProcessId(process);
  HWND welcome = waitWindow(id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  press(welcome, IDYES);
  HWND finish = waitWindow(id, "Finished", dialogClass, 120000);
  ASSERT_NE(nullptr, finish);
  {
    SCOPED_TRACE("finish");
    expectLaidOut(finish, 293, 167, font, dpi);
  }
  screenshot("layout-finish");
  finishWithoutRunning(finish);
  ASSERT_EQ(0, waitExit(process, appear));
  CloseHandle(process);

  process = start(installedPath(sample, 0), "", env("E2E_WORK"));
  ASSERT_NE(nullptr, process);
  id = GetProcessId(process);
  HWND confirm = waitWindow(id, "Uninstall", dialogClass, appear);
  ASSERT_NE(nullptr, confirm);
  {
    SCOPED_TRACE("uninstall welcome");
    expectLaidOut(confirm, 227, 125, font, dpi);
  }
  screenshot("layout-uninstall");
  press(confirm, IDOK);
  HWND done = waitWindow(id, "Finished", dialogClass, appear);
  ASSERT_NE(nullptr, done);
  {
    SCOPED_TRACE("uninstall done");
    expectLaidOut(done, 227, 125, font, dpi);
  }
  screenshot("layout-done");
  press(done, IDOK);
  EXPECT_EQ(0, waitExit(process, appear));
  CloseHandle(process);
  // Let the batch finish before the next test starts.
  for (int i = 0; i < 300 && (exists(installedPath(sample, 0)) || !batchesLeft().empty()); ++i)
    Sleep(100);
  removeInstallation(sample);
}

// Every text at its longest, "&" in each: the dialogs grow to show them whole, the
// "&" reads as written (the check box's caption doubles it), and everything stays on
// the screen. The pictures show the grown dialogs.
TEST_F(LayoutTest, LongestTexts) {
  DialogFont font(dpi);
  Product longest;
  ASSERT_TRUE(loadProduct(data("Longest-Setup.exe"), &longest));
  ASSERT_EQ("R&D WWWWWWWWWWW", longest.name);
  removeInstallation(longest);
  std::string staged = env("E2E_WORK") + "\\Longest-Setup.exe";
  ASSERT_TRUE(CopyFileA(data("Longest-Setup.exe").c_str(), staged.c_str(), FALSE));
  HANDLE process = start(staged, "", env("E2E_WORK"));
  ASSERT_NE(nullptr, process);
  DWORD id = GetProcessId(process);

  HWND welcome = waitWindow(id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  {
    SCOPED_TRACE("longest welcome");
    expectLaidOut(welcome, 293, 167, font, dpi, mayGrow);
  }
  screenshot("longest-welcome");
  press(welcome, IDYES);
  HWND progress = waitWindow(id, "Installing", dialogClass, appear);
  ASSERT_NE(nullptr, progress);
  // The last file, in Samples, is the longest path and takes a while to write.
  std::string last = installedPath(longest, longest.files.size() - 1);
  for (int i = 0; i < 600 && controlText(progress, 106) != last; ++i) Sleep(20);
  {
    SCOPED_TRACE("longest progress");
    EXPECT_EQ(last, controlText(progress, 106));
    expectLaidOut(progress, 197, 69, font, dpi, mayGrow);
  }
  screenshot("longest-progress");
  HWND finish = waitWindow(id, "Finished", dialogClass, 120000);
  ASSERT_NE(nullptr, finish);
  {
    SCOPED_TRACE("longest finish");
    expectLaidOut(finish, 293, 167, font, dpi, mayGrow);
  }
  EXPECT_EQ("Run R&D WWWWWWWWWWW", shownCaption(controlText(finish, 1001)));
  std::string text = controlText(finish, 108);
  for (const char* part : {"R&D WWWWWWWWWWW V1&2WWWW", "Tools & Extras", "tips & tricks", "Click Finish."})
    EXPECT_NE(std::string::npos, text.find(part)) << part << " is not in: " << text;
  screenshot("longest-finish");
  finishWithoutRunning(finish);
  ASSERT_EQ(0, waitExit(process, appear));
  CloseHandle(process);

  process = start(installedPath(longest, 0), "", env("E2E_WORK"));
  ASSERT_NE(nullptr, process);
  id = GetProcessId(process);
  HWND confirm = waitWindow(id, "Uninstall", dialogClass, appear);
  ASSERT_NE(nullptr, confirm);
  {
    SCOPED_TRACE("longest uninstall welcome");
    expectLaidOut(confirm, 227, 125, font, dpi, mayGrow);
  }
  screenshot("longest-uninstall");
  press(confirm, IDOK);
  HWND done = waitWindow(id, "Finished", dialogClass, appear);
  ASSERT_NE(nullptr, done);
  {
    SCOPED_TRACE("longest uninstall done");
    expectLaidOut(done, 227, 125, font, dpi, mayGrow);
  }
  screenshot("longest-done");
  press(done, IDOK);
  EXPECT_EQ(0, waitExit(process, appear));
  CloseHandle(process);
  for (int i = 0; i < 300 && (exists(installedPath(longest, 0)) || exists("C:\\DelUS.bat")); ++i) Sleep(100);
  removeInstallation(longest);
}

}  // namespace
