// The resources inside setupstub.exe, read back through the system's resource
// calls: every dialog template control by control, the side pictures and the icons.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <set>
#include <vector>

#include <string>
#include <vector>

namespace {

const DWORD dialogStyle = 0x90C00A40;    // popup, visible, caption, centred, foreground, font
const DWORD dialogExStyle = 0x00010004;  // control parent, no parent notify

// One control item as the dialog template should hold it; the test compares every field but the
// help id.
struct Control {
  int id;
  std::string cls;   // upper case; ordinal classes by their names
  std::string text;  // "#n" for a resource ordinal
  DWORD style;       // without WS_CHILD | WS_VISIBLE, which every control has
  int x, y, cx, cy;
};

// One dialog resource: its id, its caption, its size in dialog units and its controls in template
// order.
struct Dialog {
  int id;
  std::string caption;
  int cx, cy;
  std::vector<Control> controls;
};

// A bordered static control that shows a bitmap at its own size rather than stretched to the
// control.
const DWORD picture = SS_BITMAP | SS_REALSIZEIMAGE | WS_BORDER;
// The product's texts: "&" as written, a word wider than the line broken inside.
const DWORD text = SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL | WS_GROUP;
const DWORD defButton = BS_DEFPUSHBUTTON | WS_TABSTOP;
const DWORD button = BS_PUSHBUTTON | WS_TABSTOP;

// The two welcome dialogs differ only in their id and in the ordinal of the bitmap they show.
Dialog welcome(int id, const char* bitmap) {
  return {id, "Install", 293, 167,
          {{108, "STATIC", "", text, 110, 13, 167, 102},
           {6, "BUTTON", "Finish", defButton, 167, 145, 54, 15},
           {7, "BUTTON", "Cancel", button, 232, 145, 54, 15},
           {-1, "STATIC", "", SS_ETCHEDFRAME, 8, 138, 277, 2},
           {-1, "STATIC", bitmap, picture, 9, 10, 87, 118}}};
}

// The check box's text is written as "*" so that its caption is not compared; only its width
// differs between the two finish dialogs.
Dialog finish(int id, const char* bitmap, int boxWidth) {
  return {id, "Finished", 293, 167,
          {{108, "STATIC", "", text, 110, 13, 167, 94},
           {6, "BUTTON", "Finish", defButton, 232, 145, 54, 15},
           {-1, "STATIC", "", SS_ETCHEDFRAME, 8, 138, 277, 2},
           {-1, "STATIC", bitmap, picture, 9, 10, 87, 118},
           {1001, "BUTTON", "*", BS_AUTOCHECKBOX | WS_TABSTOP, 110, 112, boxWidth, 11}}};
}

// Both progress dialogs share the Cancel button and the two text lines; only dialog 103 gets the
// progress bar.
Dialog progress(int id, bool bar) {
  Dialog d = {id, "Installing", 197, 69,
              {{2, "BUTTON", "Cancel", defButton, 72, 51, 54, 15},
               {105, "STATIC", "", text, 6, 10, 138, 9},
               {106, "STATIC", "", text, 6, 19, 171, 9}}};
  if (bar) d.controls.push_back({1002, "MSCTLS_PROGRESS32", "Progress1", WS_BORDER | 0x01, 6, 33, 187, 14});
  return d;
}

// The dialog with the Uninstall button has Cancel as its default; the other has only OK. Both show
// the icon that has ordinal 301.
Dialog uninstall(int id, const char* caption, bool welcomeDialog) {
  Dialog d = {id, caption, 227, 125,
              {{-1, "STATIC", "#301", SS_ICON | SS_REALSIZEIMAGE, 7, 14, 20, 20},
               {108, "STATIC", "Static", text, 37, 13, 182, 87}}};
  if (welcomeDialog) {
    d.controls.push_back({2, "BUTTON", "Cancel", defButton, 116, 106, 51, 15});
    d.controls.push_back({1, "BUTTON", "Uninstall", button, 59, 106, 51, 15});
  } else {
    d.controls.push_back({1, "BUTTON", "OK", button, 86, 106, 51, 15});
  }
  return d;
}

// Reads a DLGTEMPLATEEX.
struct Reader {
  const BYTE* p;
  WORD word() {
    WORD v = WORD(p[0] | p[1] << 8);
    p += 2;
    return v;
  }
  DWORD dword() {
    DWORD v = word();
    return v | DWORD(word()) << 16;
  }
  std::string string() {  // a name or an ordinal
    // A 0xFFFF word marks an ordinal, returned as "#n", where otherwise a zero-terminated UTF-16
    // string follows.
    if (p[0] == 0xFF && p[1] == 0xFF) {
      p += 2;
      return "#" + std::to_string(word());
    }
    std::string s;
    // Code units above 127 become '?', so a caption can only match when it is plain ASCII.
    for (WORD c; (c = word()) != 0;) s += char(c < 128 ? c : '?');
    return s;
  }
  // Each control item starts on a 4-byte boundary counted from the start of the template.
  void align(const BYTE* base) {
    while ((p - base) % 4) ++p;
  }
};

// Class names compare in upper case, and the predefined class ordinals 128 and 130 are given as
// BUTTON and STATIC so that they match the expected names.
std::string upper(std::string s) {
  for (char& c : s) c = char(toupper((unsigned char)c));
  if (s == "#128") return "BUTTON";
  if (s == "#130") return "STATIC";
  return s;
}

// Looks only for the US English resource; a miss returns null and leaves *size as it was.
const BYTE* resource(HMODULE module, LPCSTR type, int id, DWORD* size) {
  HRSRC found = FindResourceExA(module, type, MAKEINTRESOURCEA(id), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (!found) return nullptr;
  *size = SizeofResource(module, found);
  return static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
}

class StubResources : public ::testing::Test {
 protected:
  // Loaded as a data file, so only the stub's resources are mapped and none of its code runs; each
  // test asserts that the load succeeded.
  static void SetUpTestSuite() { module = LoadLibraryExA(SETUP_STUB_PATH, nullptr, LOAD_LIBRARY_AS_DATAFILE); }
  static HMODULE module;
};
HMODULE StubResources::module = nullptr;

}  // namespace

TEST_F(StubResources, DialogTemplatesHaveTheirStylesFontsAndControls) {
  ASSERT_TRUE(module) << SETUP_STUB_PATH;
  const Dialog dialogs[] = {welcome(101, "#103"),      welcome(201, "#107"),          finish(102, "#103", 80),
                            finish(202, "#107", 71),   progress(103, true),           progress(109, false),
                            uninstall(301, "Uninstall", true), uninstall(302, "Finished", false)};
  for (const Dialog& want : dialogs) {
    SCOPED_TRACE("dialog " + std::to_string(want.id));
    DWORD size = 0;
    const BYTE* base = resource(module, MAKEINTRESOURCEA(5) /* RT_DIALOG */, want.id, &size);
    ASSERT_TRUE(base);
    Reader r{base};
    // Version 1 followed by the 0xFFFF signature marks a DLGTEMPLATEEX rather than the older
    // layout.
    EXPECT_EQ(r.word(), 1);       // extended template
    EXPECT_EQ(r.word(), 0xFFFF);
    r.dword();                    // help id
    EXPECT_EQ(r.dword(), dialogExStyle);
    EXPECT_EQ(r.dword(), dialogStyle);
    // The control count comes before the position and size, so it is kept here and checked after
    // the header.
    WORD count = r.word();
    EXPECT_EQ(r.word(), 0);  // x
    EXPECT_EQ(r.word(), 0);  // y
    EXPECT_EQ(r.word(), want.cx);
    EXPECT_EQ(r.word(), want.cy);
    EXPECT_EQ(r.string(), "");  // no menu
    EXPECT_EQ(r.string(), "");  // the standard dialog class
    EXPECT_EQ(r.string(), want.caption);
    // These font fields are in the template because the style includes DS_SETFONT (0x40).
    EXPECT_EQ(r.word(), 8);  // points
    EXPECT_EQ(r.word(), 0);  // weight
    EXPECT_EQ(*r.p++, 0);    // not italic
    EXPECT_EQ(*r.p++, 1);    // character set
    EXPECT_EQ(r.string(), "MS Sans Serif");
    // ASSERT rather than EXPECT, because reading on with a wrong count would walk past the items.
    ASSERT_EQ(count, want.controls.size());
    for (const Control& c : want.controls) {
      SCOPED_TRACE("control " + std::to_string(c.id) + " " + c.text);
      r.align(base);
      r.dword();  // help id
      EXPECT_EQ(r.dword(), 0u);
      // The expected styles leave out WS_CHILD and WS_VISIBLE, so they are added back here.
      EXPECT_EQ(r.dword(), c.style | WS_CHILD | WS_VISIBLE);
      EXPECT_EQ(short(r.word()), c.x);
      EXPECT_EQ(short(r.word()), c.y);
      EXPECT_EQ(short(r.word()), c.cx);
      EXPECT_EQ(short(r.word()), c.cy);
      // The extended template stores the id as 32 bits, so an id of -1 reads back as 0xFFFFFFFF
      // and casts back to -1.
      EXPECT_EQ(int(r.dword()), c.id);
      EXPECT_EQ(upper(r.string()), c.cls);
      std::string caption = r.string();
      if (c.text != "*") {
        EXPECT_EQ(caption, c.text);
      }
      // The creation data is a length word followed by that many bytes, skipped so the next item
      // can be found.
      r.p += r.word();  // creation data
    }
    // Every item read has to lie within the resource's stated size.
    EXPECT_LE(size_t(r.p - base), size_t(size));
  }
}

TEST_F(StubResources, SidePicturesHaveTheirSizesAndColourCounts) {
  ASSERT_TRUE(module);
  const struct {
    int id;
    DWORD colours;
  } pictures[] = {{103, 204}, {107, 8}};
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.id);
    DWORD size = 0;
    const BYTE* bits = resource(module, MAKEINTRESOURCEA(2) /* RT_BITMAP */, p.id, &size);
    ASSERT_TRUE(bits);
    const BITMAPINFOHEADER* h = reinterpret_cast<const BITMAPINFOHEADER*>(bits);
    EXPECT_EQ(h->biWidth, 129);
    EXPECT_EQ(h->biHeight, 190);
    // Both are 8 bits a pixel, plainly or run-length coded, whichever is shorter.
    const int bitsPerPixel = 8;
    EXPECT_EQ(h->biBitCount, bitsPerPixel);
    EXPECT_EQ(h->biClrUsed, p.colours);
    // Run-length coded, the size is exact: 40 bytes of header, 4 a colour and biSizeImage.
    if (h->biCompression == BI_RLE8) {
      EXPECT_EQ(size, 40 + 4 * p.colours + h->biSizeImage);
    } else {
      EXPECT_EQ(h->biCompression, DWORD(BI_RGB));
      // Plain rows are rounded up to 4 bytes: 129 * 8 = 1032 bits gives 33 words, or 132 bytes, so
      // 190 rows take 25080 bytes; with 204 colours the resource holds at least 40 + 816 + 25080 =
      // 25936 bytes.
      const DWORD stride = ((129 * bitsPerPixel + 31) / 32) * 4;
      EXPECT_GE(size, 40 + 4 * p.colours + stride * 190);
    }
    // Drawn into a plain 8-bit surface, the picture has its colours (and no more).
    HDC screen = GetDC(nullptr);
    HBITMAP picture = (HBITMAP)LoadImageA(module, MAKEINTRESOURCEA(p.id), IMAGE_BITMAP, 0, 0,
                                          LR_CREATEDIBSECTION);
    ReleaseDC(nullptr, screen);
    ASSERT_TRUE(picture);
    // Rows are asked for at 32 bits, so each pixel lands in one DWORD and the distinct colours can
    // be counted as distinct values.
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 129;
    info.bmiHeader.biHeight = 190;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    std::vector<DWORD> pixels(129 * 190);
    HDC dc = CreateCompatibleDC(nullptr);
    // GetDIBits returns how many rows it copied, which must be all 190.
    EXPECT_EQ(190, GetDIBits(dc, picture, 0, 190, pixels.data(), &info, DIB_RGB_COLORS));
    DeleteDC(dc);
    DeleteObject(picture);
    std::set<DWORD> distinct(pixels.begin(), pixels.end());
    EXPECT_LE(distinct.size(), p.colours);
    // The count must fall within the palette and exceed half of it: 103 to 204 for the first
    // picture, 5 to 8 for the second.
    EXPECT_GT(distinct.size(), p.colours / 2);
  }
}

TEST_F(StubResources, IconsAre32By32With16Colours) {
  ASSERT_TRUE(module);
  for (int id : {104, 301}) {
    SCOPED_TRACE(id);
    DWORD size = 0;
    const BYTE* group = resource(module, MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, id, &size);
    ASSERT_TRUE(group);
    Reader r{group};
    // The group header is a reserved zero, type 1 for icons and the image count; each entry then
    // has its width, height, colour count and a reserved byte.
    EXPECT_EQ(r.word(), 0);
    EXPECT_EQ(r.word(), 1);  // icons
    ASSERT_EQ(r.word(), 1);  // one image
    EXPECT_EQ(r.p[0], 32);
    EXPECT_EQ(r.p[1], 32);
    EXPECT_EQ(r.p[2], 16);
    r.p += 4;
    EXPECT_EQ(r.word(), 1);  // planes
    EXPECT_EQ(r.word(), 4);  // bits per pixel
    // The size in bytes of the icon image is skipped; the entry's last word is the RT_ICON id of
    // its image.
    r.dword();
    WORD image = r.word();
    const BYTE* bits = resource(module, MAKEINTRESOURCEA(3) /* RT_ICON */, image, &size);
    ASSERT_TRUE(bits);
    const BITMAPINFOHEADER* h = reinterpret_cast<const BITMAPINFOHEADER*>(bits);
    EXPECT_EQ(h->biWidth, 32);
    // The icon image's header counts the colour bitmap and the mask together, so 32 pixels show as
    // 64.
    EXPECT_EQ(h->biHeight, 64);  // colour bits and mask
    EXPECT_EQ(h->biBitCount, 4);
  }
}

// The application manifest, read back by the system's own parser: one that it
// cannot parse would keep the program from starting at all.
TEST_F(StubResources, ApplicationManifestAsksForElevationNamesTheSystemsAndIsDpiAware) {
  ASSERT_TRUE(module);
  DWORD size = 0;
  const char* text = reinterpret_cast<const char*>(resource(module, RT_MANIFEST, 1, &size));
  ASSERT_TRUE(text) << "no application manifest (resource 1)";
  // The length comes from SizeofResource, because the resource text has no terminating zero.
  std::string applicationManifest(text, size);
  // Common controls 6 would restyle every dialog; the trust section must use one
  // namespace only (Windows XP fails on more).
  EXPECT_EQ(applicationManifest.find("Common-Controls"), std::string::npos);
  EXPECT_NE(applicationManifest.find("<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v2\">"),
            std::string::npos);

  ACTCTXA request = {};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = SETUP_STUB_PATH;
  request.lpResourceName = MAKEINTRESOURCEA(1);
  // The system parses resource 1 of the stub file itself, so a manifest it rejects fails here,
  // along with the error code.
  HANDLE context = CreateActCtxA(&request);
  ASSERT_NE(context, INVALID_HANDLE_VALUE)
      << "the system refuses the application manifest: " << GetLastError();

  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {};
  SIZE_T written = 0;
  ASSERT_TRUE(QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &level,
                           sizeof level, &written));
  EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_REQUIRE_ADMIN);
  EXPECT_EQ(level.UiAccess, 0u);

  // Vista, 7, 8, 8.1, and 10 and 11 (which share one identifier), nothing else.
  const GUID systems[] = {
      {0xe2011457, 0x1546, 0x43c5, {0xa5, 0xfe, 0x00, 0x8d, 0xee, 0xe3, 0xd3, 0xf0}},
      {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}},
      {0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}},
      {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}},
      {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}},
  };
  // The element count, then per element the identifier and its type; newer
  // systems add a field to each element, so the identifiers are found by value.
  BYTE compatibility[512] = {};
  ASSERT_TRUE(QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext,
                           compatibility, sizeof compatibility, &written));
  ASSERT_LE(written, sizeof compatibility);
  // The first DWORD of the result is the number of compatibility elements.
  DWORD count = 0;
  memcpy(&count, compatibility, 4);
  EXPECT_EQ(count, sizeof systems / sizeof systems[0]);
  for (const GUID& system : systems) {
    SCOPED_TRACE(testing::Message() << std::hex << system.Data1);
    size_t at = 4;
    while (at + 20 <= written && memcmp(compatibility + at, &system, 16) != 0) ++at;
    ASSERT_LE(at + 20, written) << "not among the supported systems";
    DWORD type = 0;
    memcpy(&type, compatibility + at + 16, 4);
    EXPECT_EQ(type, DWORD(ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS));
  }

  WCHAR value[32] = L"";
  // With no namespace given, the query reads the older dpiAware setting, which must say true.
  EXPECT_TRUE(QueryActCtxSettingsW(0, context, nullptr, L"dpiAware", value, 32, &written));
  EXPECT_STREQ(value, L"true");
  value[0] = 0;
  // The newer dpiAwareness setting must be absent, so that no per-monitor awareness is asked for.
  EXPECT_FALSE(QueryActCtxSettingsW(0, context,
                                    L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                                    L"dpiAwareness", value, 32, &written))
      << "per-monitor awareness is not handled";
  ReleaseActCtx(context);
}
