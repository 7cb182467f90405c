// The installer on a display of 8 bits per pixel: the palette templates and the
// artwork drawn through the shared palette.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "e2e/driver.h"
#include "e2e/product.h"

using namespace e2e;

namespace {

const DWORD appear = 30000;
const char dialogClass[] = "#32770";

std::string data(const std::string& name) { return env("E2E_DATA") + "\\" + name; }

HWND findPicture(HWND dialog);

// How well the picture control's image agrees with bitmap `id` of the installer,
// drawn here as the static control draws it. Colours on a palette display depend on
// who realised which palette when, so what is compared is the pattern, not the
// colours: pixels alike in one image should be alike in the other, both ways.
double matchBitmap(HWND picture, HMODULE image, int id) {
  HBITMAP bitmap = (HBITMAP)LoadImageA(image, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, 0);
  if (bitmap == nullptr) return 0;
  const int margin = 4, w = 129, h = 190;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // One copy of the screen around the picture, so that every pixel is read once.
  HDC shot = CreateCompatibleDC(screen);
  HBITMAP shotBits = CreateCompatibleBitmap(screen, w + 2 * margin, h + 2 * margin);
  HGDIOBJ oldShot = SelectObject(shot, shotBits);
  POINT origin = {0, 0};
  ClientToScreen(picture, &origin);
  BitBlt(shot, 0, 0, w + 2 * margin, h + 2 * margin, screen, origin.x - margin,
         origin.y - margin, SRCCOPY);
  std::vector<COLORREF> mine((size_t)w * h), shown((size_t)(w + 2 * margin) * (h + 2 * margin));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mine[(size_t)y * w + x] = GetPixel(memory, x, y);
  for (int y = 0; y < h + 2 * margin; ++y)
    for (int x = 0; x < w + 2 * margin; ++x)
      shown[(size_t)y * (w + 2 * margin) + x] = GetPixel(shot, x, y);
  SelectObject(shot, oldShot);
  DeleteObject(shotBits);
  DeleteDC(shot);
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  DeleteObject(bitmap);

  // The best agreement over small shifts: where exactly a static control puts its
  // image inside its border is its own business.
  double best = 0;
  for (int dy = -margin; dy <= margin; ++dy)
    for (int dx = -margin; dx <= margin; ++dx) {
      std::map<COLORREF, std::map<COLORREF, int>> forward, backward;
      int total = 0;
      for (int y = margin; y < h - margin; y += 2)
        for (int x = margin; x < w - margin; x += 2) {
          COLORREF a = mine[(size_t)y * w + x];
          COLORREF b = shown[(size_t)(y + margin + dy) * (w + 2 * margin) + (x + margin + dx)];
          ++forward[a][b];
          ++backward[b][a];
          ++total;
        }
      auto agreement = [total](const std::map<COLORREF, std::map<COLORREF, int>>& pairs) {
        int kept = 0;
        for (const auto& from : pairs) {
          int most = 0;
          for (const auto& to : from.second) most = std::max(most, to.second);
          kept += most;
        }
        return total ? (double)kept / total : 0.0;
      };
      best = std::max(best, std::min(agreement(forward), agreement(backward)));
    }
  return best;
}

// Picture 107 (8 colours) is the one shown: it agrees with the screen better than
// picture 103 (204 colours) does.
void expectPicture107(HWND dialog, HMODULE image) {
  HWND picture = findPicture(dialog);
  ASSERT_NE(nullptr, picture);
  double with107 = matchBitmap(picture, image, 107);
  double with103 = matchBitmap(picture, image, 103);
  printf("picture agreement: 107 %.2f, 103 %.2f\n", with107, with103);
  EXPECT_GT(with107, with103 + 0.1);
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
  expectPicture107(welcome, image);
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
  expectPicture107(finish, image);
  FreeLibrary(image);
  finishWithoutRunning(finish);
  EXPECT_EQ(0, waitExit(process, appear));
  CloseHandle(process);
  removeInstallation(sample);
}

}  // namespace
