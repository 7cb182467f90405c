// The installer on a display of 8 bits per pixel: the palette templates and the
// artwork drawn through the shared palette.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>

#include "e2e/driver.h"
#include "e2e/product.h"

using namespace e2e;

namespace {

const DWORD appear = 30000;
const char dialogClass[] = "#32770";

std::string data(const std::string& name) { return env("E2E_DATA") + "\\" + name; }

// How well the picture control's image agrees with bitmap `id` of the installer,
// drawn here as the static control draws it. Colours on a palette display depend on
// who realised which palette when, so the test asks for the same pattern rather than
// the same colours: pixels alike in one image must be alike in the other, both ways.
double matchBitmap(HWND picture, HMODULE image, int id) {
  HBITMAP bitmap = (HBITMAP)LoadImageA(image, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, 0);
  if (bitmap == nullptr) return 0;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, bitmap);
  POINT origin = {0, 0};
  ClientToScreen(picture, &origin);
  std::map<COLORREF, std::map<COLORREF, int>> forward, backward;
  int total = 0;
  for (int y = 1; y < 189; y += 3)
    for (int x = 1; x < 128; x += 3) {
      COLORREF a = GetPixel(memory, x, y), b = GetPixel(screen, origin.x + x, origin.y + y);
      ++forward[a][b];
      ++backward[b][a];
      ++total;
    }
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  DeleteObject(bitmap);
  auto agreement = [total](const std::map<COLORREF, std::map<COLORREF, int>>& pairs) {
    int kept = 0;
    for (const auto& from : pairs) {
      int best = 0;
      for (const auto& to : from.second) best = std::max(best, to.second);
      kept += best;
    }
    return total ? (double)kept / total : 0.0;
  };
  return std::min(agreement(forward), agreement(backward));
}

HWND findPicture(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) return child;
  return nullptr;
}

int widthOf(HWND dialog, int id) {
  RECT r;
  GetWindowRect(GetDlgItem(dialog, id), &r);
  return r.right - r.left;
}

TEST(PaletteTest, PaletteTemplatesAndArtwork) {
  HDC screen = GetDC(nullptr);
  int depth = GetDeviceCaps(screen, PLANES) * GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  ASSERT_LE(depth, 8) << "this test needs a palette display";

  Product sample;
  ASSERT_TRUE(loadProduct(data("Sample-Setup.exe"), &sample));
  removeInstallation(sample);
  std::string path = env("E2E_WORK") + "\\Sample-Setup.exe";
  ASSERT_TRUE(CopyFileA(data("Sample-Setup.exe").c_str(), path.c_str(), FALSE));
  HANDLE process = start(path, "", env("E2E_WORK"));
  ASSERT_NE(nullptr, process);
  DWORD id = GetProcessId(process);

  HWND welcome = waitWindow(id, "Install", dialogClass, appear);
  ASSERT_NE(nullptr, welcome);
  Sleep(500);
  // Template 201 shows the 8-colour picture 107, not the 204-colour 103.
  HMODULE image = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, image);
  HWND picture = findPicture(welcome);
  ASSERT_NE(nullptr, picture);
  double with107 = matchBitmap(picture, image, 107);
  double with103 = matchBitmap(picture, image, 103);
  EXPECT_GT(with107, 0.95) << "picture 107 is not what the dialog shows";
  EXPECT_GT(with107, with103);
  EXPECT_TRUE(screenshot("palette-welcome"));
  ShowWindow(welcome, SW_HIDE);
  EXPECT_TRUE(screenshot("palette-artwork"));
  ShowWindow(welcome, SW_SHOW);

  press(welcome, IDYES);
  HWND finish = waitWindow(id, "Finished", dialogClass, 120000);
  ASSERT_NE(nullptr, finish);
  // Template 202: the check box is 71 dialog units wide against the text's 167 (80 in
  // template 102).
  double ratio = (double)widthOf(finish, 1001) / widthOf(finish, 108);
  EXPECT_NEAR(71.0 / 167.0, ratio, 0.015);
  Sleep(300);
  EXPECT_GT(matchBitmap(findPicture(finish), image, 107), 0.95);
  FreeLibrary(image);
  SendDlgItemMessageA(finish, 1001, BM_SETCHECK, BST_UNCHECKED, 0);
  press(finish, 1001);
  press(finish, IDYES);
  EXPECT_EQ(0, waitExit(process, appear));
  CloseHandle(process);
  removeInstallation(sample);
}

}  // namespace
