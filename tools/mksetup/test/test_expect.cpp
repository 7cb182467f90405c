/*
 * Works out, from an installer's configuration record and the prefix's folders, what an
 * installation must produce. This covers the installation folder, every file's path, the shortcuts
 * and their group folder, the Startup link, the program and its icon, and the uninstall key and
 * command. recordDifferences lists where an installer's record and a manifest disagree: text
 * fields, file names by index, and the two colors.
 */
#include "tools/mksetup/test/test_expect.h"

#include "shell/link_path.h"
#include "tools/mksetup/checks.h"
#include "tools/mksetup/examine/installer_file.h"
#include "tools/mksetup/examine/verify.h"

namespace mksetup {

namespace {

bool endsWithNoCase(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() && upperAscii(text.substr(text.size() - ending.size())) == upperAscii(ending);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

ExpectedInstall expectInstall(const ConfigRecord& record, const std::string& programFiles,
                              const std::string& programs, const std::string& startup,
                              const std::string* tableProgram) {
  ExpectedInstall e;
  e.product = fieldText(record.productName);
  e.version = fieldText(record.productVersion);
  e.closeWindowClass = fieldText(record.closeWindowClass);
  const std::string folder = fieldText(record.installFolder);
  const std::string subfolder = fieldText(record.menuSubfolder);
  // An empty installFolder puts the files directly in Program Files.
  e.installDir = folder.empty() ? programFiles : programFiles + "\\" + folder;
  const int count = configFileCount(&record);
  if (count > 4) e.samplesDir = e.installDir + "\\Samples";
  char path[4096];
  for (int i = 0; i < count; ++i) {
    ExpectedFile f;
    f.index = i;
    f.name = recordFileName(record, i);
    // The flag is true from index 4 on, and those are the files that go into Samples when there
    // are more than four.
    joinInstalledPath(e.installDir.c_str(), i >= 4, f.name.c_str(), path, sizeof path);
    f.path = path;
    e.files.push_back(f);
  }
  const std::string linkFormat = fieldText(record.uninstallLinkFormat);
  unsigned groupEnd = 0, subEnd = 0;
  for (const ExpectedFile& f : e.files) {
    const char* format = nullptr;
    // Only .exe and .hlp files get links. The uninstaller at index 0 uses the record's link
    // format; other programs use the product name, and for product "Foo" a help file's link is
    // "Foo Help".
    if (endsWithNoCase(f.name, ".exe")) format = f.index == 0 ? linkFormat.c_str() : "%s";
    else if (endsWithNoCase(f.name, ".hlp")) format = "%s Help";
    else continue;
    char name[256];
    formatOneString(name, sizeof name, format, e.product.c_str());
    joinLinkPath(programs.c_str(), folder.c_str(), subfolder.c_str(), name, 0, path, sizeof path, &groupEnd, &subEnd);
    e.links.push_back({path, f.path, ""});
    // groupDir is cut from the last link's path at the subfolder's end, or at the group's end when
    // there is no subfolder.
    e.groupDir = std::string(path, subEnd ? subEnd : groupEnd);
  }
  // With no file table, file 1 is the program, and it is also the icon when it is an .exe. A table
  // with an empty program name gives no program and no extra link.
  if (tableProgram == nullptr) {
    e.program = e.files.size() > 1 ? e.files[1].path : "";
    e.icon = e.files.size() > 1 && endsWithNoCase(e.files[1].name, ".exe") ? e.files[1].path : "";
  } else if (!tableProgram->empty()) {
    e.program = e.icon = e.installDir + "\\" + *tableProgram;
    joinLinkPath(programs.c_str(), folder.c_str(), subfolder.c_str(), e.product.c_str(), 0, path, sizeof path,
                 &groupEnd, &subEnd);
    e.links.push_back({path, e.program, ""});
  }
  // The icon falls back to the uninstaller, file 0.
  if (e.icon.empty() && !e.files.empty()) e.icon = e.files[0].path;
  e.groupRoot = !folder.empty() ? programs + "\\" + folder : !subfolder.empty() ? e.groupDir : "";
  const std::string args = fieldText(record.startupArgs);
  // A Startup link is expected only when StartupArgs does not begin with "|" and there is a
  // program to point to.
  e.hasStartupLink = (args.empty() || args[0] != '|') && !e.program.empty();
  joinLinkPath(startup.c_str(), "", "", e.product.c_str(), 1, path, sizeof path, &groupEnd, &subEnd);
  e.startupLink = {path, e.program, args};
  e.uninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\" + e.product;
  e.uninstallString = e.files.empty() ? "" : quoted(e.files[0].path);
  return e;
}

std::vector<std::string> recordDifferences(const ConfigRecord& installer, const Manifest& manifest) {
  std::vector<std::string> out;
  for (const RecordTextField& f : recordTextFields) {
    std::string ours = recordText(installer, f), theirs = recordText(manifest.record, f);
    if (ours != theirs) out.push_back(std::string(f.name) + ": the installer has " + quoted(ours) + ", the manifest " + quoted(theirs));
  }
  const int count = configFileCount(&installer);
  // The loop runs to the longer of the two lists. With 3 installer files and 4 manifest files,
  // file 3 is reported as not in the installer's list.
  for (size_t i = 0; i < manifest.files.size() || i < size_t(count); ++i) {
    std::string ours = int(i) < count ? recordFileName(installer, int(i)) : "";
    std::string theirs = i < manifest.files.size() ? manifest.files[i].name : "";
    if (ours == theirs) continue;
    if (ours.empty()) out.push_back("file " + std::to_string(i) + " of the manifest, " + theirs + ", is not in the installer's list");
    else if (theirs.empty()) out.push_back("file " + std::to_string(i) + " of the installer, " + ours + ", is not in the manifest");
    else out.push_back("file " + std::to_string(i) + ": the installer has " + ours + ", the manifest " + theirs);
  }
  // The two colors are compared as whole values, and only the fact that they differ is reported.
  for (const auto& c : {std::make_pair("backgroundColor", installer.backgroundColor == manifest.record.backgroundColor),
                        std::make_pair("gradientColor", installer.gradientColor == manifest.record.gradientColor)})
    if (!c.second) out.push_back(std::string(c.first) + " differs");
  return out;
}

}  // namespace mksetup
