/*
 * Checks what an installation put on the Windows side of a Wine prefix, and what is still there
 * after an uninstall. Each check fills a TestCheck with a name, a detail line saying what was
 * checked, and a list of problems; an empty list means the check passed. Files and folders are
 * read directly on this machine through wine.hostPath. Registry values, key existence, shortcut
 * targets and running processes come from the driver through wine.ask, whose answer begins with
 * "ok" on success. windowsFolders supplies the Program Files, Programs and Startup folders, the
 * same three strings that expectInstall takes.
 */
#include "tools/mksetup/test/test_checks.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "codec/crc32.h"
#include "tools/mksetup/checks.h"
#include "tools/mksetup/test/test_process.h"

namespace mksetup {

namespace {

// Both sides go through upperAscii, so this is for paths and commands that Windows treats without
// regard to case.
bool sameNoCase(const std::string& a, const std::string& b) { return upperAscii(a) == upperAscii(b); }

bool isFolder(const std::string& hostPath) {
  struct stat st;
  // stat follows symbolic links, so a link to a folder counts as a folder here.
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "" when the two files hold the same bytes, else how they differ.
std::string compareFiles(const std::string& installed, const std::string& expected) {
  // Both streams are opened before anything is compared.
  std::ifstream a(installed, std::ios::binary), b(expected, std::ios::binary);
  // The expected file is tested first, so that a missing reference is not blamed on the installed
  // file.
  if (!b) return "cannot read the expected bytes from " + expected;
  if (!a) return "cannot be read";
  // Seeking to the end gives each size. Files of different sizes are reported without reading any
  // content, for example "1200 bytes, expected 1024".
  a.seekg(0, std::ios::end);
  b.seekg(0, std::ios::end);
  long long sizeA = a.tellg(), sizeB = b.tellg();
  if (sizeA != sizeB) return std::to_string(sizeA) + " bytes, expected " + std::to_string(sizeB);
  a.seekg(0);
  b.seekg(0);
  // Both files are read in 64 KiB chunks.
  std::vector<char> x(65536), y(65536);
  for (long long at = 0; at < sizeA;) {
    a.read(x.data(), x.size());
    b.read(y.data(), y.size());
    std::streamsize n = a.gcount();
    // A failed or short read on either side ends the comparison. Without the n <= 0 test, a file
    // that shrank after its size was taken would never advance `at`.
    if (n <= 0 || n != b.gcount()) return "cannot be read to its end";
    for (std::streamsize i = 0; i < n; ++i)
      if (x[size_t(i)] != y[size_t(i)]) return "differs at byte " + std::to_string(at + i);
    at += n;
  }
  return "";
}

// view goes to the driver as given ("0" or "64"). found is true only when the answer is "ok" with
// a value field. Callers must test found, because both an empty value and a missing one return "".
std::string regValue(WineSession& wine, const char* view, const std::string& key, const std::string& value,
                     bool* found) {
  std::vector<std::string> a = wine.ask({"reg", view, key, value});
  *found = a[0] == "ok" && a.size() > 1;
  return *found ? a[1] : "";
}

// The key exists only when the driver answers "ok" with "1" as its second field.
bool keyExists(WineSession& wine, const char* view, const std::string& key) {
  std::vector<std::string> a = wine.ask({"keyexists", view, key});
  return a[0] == "ok" && a.size() > 1 && a[1] == "1";
}

// A folder's contents, files before the folder itself, as Windows paths.
void listTree(const WineSession& wine, const std::string& windowsPath, std::vector<std::string>& out) {
  // Names are sorted so that the list comes out in the same order on every run. The walk is
  // post-order, and a folder's own entry ends with a backslash. For C:\App with file x and
  // subfolder S holding y, the result is C:\App\S\y, C:\App\S\, C:\App\x, C:\App\. A folder that
  // cannot be opened adds nothing.
  std::string host = wine.hostPath(windowsPath);
  if (DIR* dir = opendir(host.c_str())) {
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string child = windowsPath + "\\" + name;
      if (isFolder(host + "/" + name)) listTree(wine, child, out);
      else out.push_back(child);
    }
    out.push_back(windowsPath + "\\");
  }
}

// The same key as the 64-bit view of the registry names it, for a 32-bit program's
// key on 64-bit Windows.
std::string wowKey(const std::string& key) {
  // Only keys starting with exactly "SOFTWARE\" (case-sensitive) are changed.
  // "SOFTWARE\Microsoft\X" becomes "SOFTWARE\WOW6432Node\Microsoft\X", and "Software\X" is
  // returned as it is.
  const std::string software = "SOFTWARE\\";
  return key.compare(0, software.size(), software) == 0 ? software + "WOW6432Node\\" + key.substr(software.size())
                                                        : key;
}

}  // namespace

bool windowsPathExists(const WineSession& wine, const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling symbolic link still counts as existing.
  return lstat(wine.hostPath(path).c_str(), &st) == 0;
}

void windowsFolders(WineSession& wine, std::string& programFiles, std::string& programs, std::string& startup) {
  bool found = false;
  // The Program Files folder is read only in view "0". A missing or empty value falls back to
  // C:\Program Files.
  programFiles = regValue(wine, "0", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", &found);
  // The installer's own fallback when the value is missing.
  if (!found || programFiles.empty()) programFiles = "C:\\Program Files";
  // The all-users folders, where an installation for the machine puts its links, as
  // the system's own setting names them (expanded by the driver).
  const std::string shell = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  // The value is looked up in view "0" first and then in view "64"; the first view that has it
  // wins, even when the value is empty.
  for (const char* view : {"0", "64"}) {
    programs = regValue(wine, view, shell, "Common Programs", &found);
    if (found) break;
  }
  if (!found) throw TestRunError("the prefix has no Common Programs folder in " + shell);
  for (const char* view : {"0", "64"}) {
    startup = regValue(wine, view, shell, "Common Startup", &found);
    if (found) break;
  }
  if (!found) throw TestRunError("the prefix has no Common Startup folder in " + shell);
}

// A file named C:\DelUS.bat is reported when it exists, and then every DelUS*.bat file in the
// folder named by HKCU\Environment TEMP.
std::vector<std::string> batchesLeft(WineSession& wine) {
  std::vector<std::string> left;
  // Where earlier versions wrote it; a folder of that name is no batch.
  const std::string old = "C:\\DelUS.bat";
  if (windowsPathExists(wine, old) && !isFolder(wine.hostPath(old))) left.push_back(old);
  bool found = false;
  const std::string temp = regValue(wine, "0", "HKCU\\Environment", "TEMP", &found);
  // TEMP must look like a drive path such as "C:\x", with a colon second and at least three
  // characters. Otherwise only the C:\DelUS.bat location is checked.
  if (!found || temp.size() < 3 || temp[1] != ':') return left;
  if (DIR* dir = opendir(wine.hostPath(temp).c_str())) {
    while (struct dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      std::string upper = name;
      // ASCII letters are uppercased so that the match ignores case, as Windows does.
      for (char& c : upper) c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
      // The name must be longer than 9 characters, so "DelUS.bat" itself does not match here,
      // while "DelUS1.bat" (10 characters) does.
      if (upper.size() > 9 && upper.compare(0, 5, "DELUS") == 0 && upper.compare(upper.size() - 4, 4, ".BAT") == 0)
        left.push_back(temp + "\\" + name);
    }
    closedir(dir);
  }
  return left;
}

// Every expected file must exist. Only files with reference bytes are compared, yet the detail
// counts all of e.files. Index 0, the uninstaller, is compared against the one made from the
// archive and is kept out of the `compared` count.
TestCheck checkFiles(WineSession& wine, const ExpectedInstall& e, const ExpectedBytes& bytes) {
  TestCheck c;
  c.name = "files";
  bool uninstallerCompared = false;
  int compared = 0;
  for (const ExpectedFile& f : e.files) {
    if (!windowsPathExists(wine, f.path)) {
      c.problems.push_back(f.path + " is missing");
      continue;
    }
    // An index past bytes.paths, or an empty path there, means there are no bytes to compare
    // against, so the file is checked only for existence.
    if (size_t(f.index) >= bytes.paths.size() || bytes.paths[size_t(f.index)].empty()) continue;
    const char* against = f.index == 0 ? "the uninstaller the installer's archive makes" : bytes.from.c_str();
    std::string difference = compareFiles(wine.hostPath(f.path), bytes.paths[size_t(f.index)]);
    if (!difference.empty()) c.problems.push_back(f.path + ": " + difference + " (against " + against + ")");
    if (f.index == 0) uninstallerCompared = true;
    else ++compared;
  }
  c.detail = std::to_string(e.files.size()) + " files in " + e.installDir + "; byte for byte: " +
             (uninstallerCompared ? "the uninstaller with the one the installer's archive makes, " : "") +
             std::to_string(compared) + " files with " + (bytes.from.empty() ? "nothing" : bytes.from);
  if (!bytes.notCompared.empty()) c.detail += " (" + bytes.notCompared + ")";
  return c;
}

// Folder records are checked only for existence. For each file record, its size and a CRC-32 are
// computed over its contents and compared with the table's values. Every path is the record's path
// joined below e.installDir.
TestCheck checkTableInstalled(WineSession& wine, const ExpectedInstall& e, const TableListing& table) {
  TestCheck c;
  c.name = "table files";
  size_t files = 0, folders = 0;
  std::vector<uint8_t> piece(1 << 20);
  for (const FileTableRecord& r : table.records) {
    const std::string path = e.installDir + "\\" + r.path;
    const std::string host = wine.hostPath(path);
    if (r.kind == fileKindFolder) {
      ++folders;
      if (!isFolder(host)) c.problems.push_back(path + " (a folder) is missing");
      continue;
    }
    ++files;
    FILE* f = fopen(host.c_str(), "rb");
    if (!f) {
      c.problems.push_back(path + " is missing");
      continue;
    }
    uint64_t size = 0;
    uint32_t crc = 0;
    for (size_t got; (got = fread(piece.data(), 1, piece.size(), f)) > 0;) {
      // The CRC starts at 0 and is carried through Crc32Update over 1 MiB pieces. DWORD(got)
      // cannot overflow, because got is at most 1 << 20.
      crc = Crc32Update(crc, piece.data(), DWORD(got));
      size += got;
    }
    fclose(f);
    // One message covers both a wrong size and a wrong CRC with the right size.
    if (size != r.size || crc != r.crc)
      c.problems.push_back(path + ": " + std::to_string(size) + " bytes with another content than the table's " +
                           std::to_string(r.size));
  }
  c.detail = std::to_string(files) + " files (size and CRC-32) and " + std::to_string(folders) +
             " folders of the file table in " + e.installDir;
  return c;
}

TestCheck checkSamplesFolder(WineSession& wine, const ExpectedInstall& e) {
  TestCheck c;
  c.name = "Samples folder";
  const std::string samples = e.installDir + "\\Samples";
  // The check runs both ways: a missing Samples folder is a problem when one is expected, and a
  // Samples folder that is there is a problem when none is expected.
  bool there = isFolder(wine.hostPath(samples));
  if (e.samplesDir.empty()) {
    c.detail = "none: fewer than five files";
    if (there) c.problems.push_back(samples + " was made although no file goes there");
  } else {
    // samplesDir is set only when there are more than four files. With 7 files the detail reads
    // "files 4 to 6".
    c.detail = samples + " with files 4 to " + std::to_string(e.files.size() - 1);
    if (!there) c.problems.push_back(samples + " is missing");
  }
  return c;
}

TestCheck checkShortcuts(WineSession& wine, const ExpectedInstall& e) {
  TestCheck c;
  c.name = "shortcuts";
  c.detail = std::to_string(e.links.size()) + " in " + e.groupDir + ", each to its file";
  for (const ExpectedLink& l : e.links) {
    // The driver's "link" answer must be "ok" with at least three more fields, and a[1] is the
    // target. The target is compared without regard to case, and arguments are not compared here.
    std::vector<std::string> a = wine.ask({"link", l.path});
    if (a[0] != "ok" || a.size() < 4) {
      // windowsPathExists separates a link that cannot be parsed from one that is not there at
      // all.
      c.problems.push_back(l.path + (windowsPathExists(wine, l.path) ? " cannot be read" : " is missing"));
    } else if (!sameNoCase(a[1], l.target)) {
      c.problems.push_back(l.path + " points to " + a[1] + ", not to " + l.target);
    }
  }
  return c;
}

TestCheck checkUninstallEntry(WineSession& wine, const ExpectedInstall& e, bool win64) {
  TestCheck c;
  c.name = "uninstall entry";
  // The key is read in view "0", as the installer wrote it. On 64-bit Windows the detail names the
  // WOW6432Node path where that key lands.
  const std::string key = "HKLM\\" + e.uninstallKey;
  c.detail = (win64 ? "HKLM\\" + wowKey(e.uninstallKey) : key) + ": DisplayName " + e.product + ", UninstallString " +
             e.uninstallString;
  bool found = false;
  std::string name = regValue(wine, "0", key, "DisplayName", &found);
  // When the key is absent, a single problem is reported and the value checks are skipped.
  if (!keyExists(wine, "0", key)) {
    c.problems.push_back(key + " is missing");
    return c;
  }
  if (!found) c.problems.push_back("DisplayName is missing");
  else if (name != e.product) c.problems.push_back("DisplayName is \"" + name + "\", not \"" + e.product + "\"");
  // UninstallString is compared without regard to case, because it is a path. DisplayName must
  // match exactly.
  std::string command = regValue(wine, "0", key, "UninstallString", &found);
  if (!found) c.problems.push_back("UninstallString is missing");
  else if (!sameNoCase(command, e.uninstallString))
    c.problems.push_back("UninstallString is " + command + ", not " + e.uninstallString);
  // Where 64-bit Windows keeps the entries of 32-bit programs, which its list of
  // programs reads.
  if (win64 && !keyExists(wine, "64", "HKLM\\" + wowKey(e.uninstallKey)))
    c.problems.push_back("not under HKLM\\" + wowKey(e.uninstallKey) + " in the 64-bit view");
  // On 64-bit Windows the entry must not also appear at the plain path in the native view.
  if (win64 && keyExists(wine, "64", key)) c.problems.push_back(key + " is in the native 64-bit registry");
  return c;
}

TestCheck checkStartupLink(WineSession& wine, const ExpectedInstall& e) {
  TestCheck c;
  c.name = "Startup shortcut";
  const ExpectedLink& l = e.startupLink;
  bool there = windowsPathExists(wine, l.path);
  // When no Startup link is expected, the check is only that none was made.
  if (!e.hasStartupLink) {
    c.detail = "none: StartupArgs begins with |";
    if (there) c.problems.push_back(l.path + " was made although StartupArgs begins with |");
    return c;
  }
  c.detail = l.path + " to " + l.target + (l.arguments.empty() ? "" : " " + l.arguments);
  std::vector<std::string> a = wine.ask({"link", l.path});
  if (a[0] != "ok" || a.size() < 4) {
    c.problems.push_back(l.path + (there ? " cannot be read" : " is missing"));
    return c;
  }
  if (!sameNoCase(a[1], l.target)) c.problems.push_back(l.path + " points to " + a[1] + ", not to " + l.target);
  // a[2] holds the link's arguments, which must match exactly. The target in a[1] is compared
  // without regard to case.
  if (a[2] != l.arguments) c.problems.push_back(l.path + " has the arguments \"" + a[2] + "\", not \"" + l.arguments + "\"");
  return c;
}

std::vector<std::pair<std::string, std::string>> programsRunningFrom(WineSession& wine, const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  std::vector<std::string> a = wine.ask({"processes"});
  // The trailing backslash keeps the match to the folder itself: for C:\App, a program in
  // C:\AppData is not counted.
  const std::string inside = upperAscii(folder + "\\");
  // After the first field the answer holds pairs of process id and path. The i + 1 < a.size() test
  // drops an incomplete last pair.
  for (size_t i = 1; i + 1 < a.size(); i += 2)
    if (upperAscii(a[i + 1]).compare(0, inside.size(), inside) == 0) out.emplace_back(a[i], a[i + 1]);
  return out;
}

// Leftovers are gathered in this order: the installation tree, the shortcuts, the Startup link,
// the uninstall key, the batch files, and then the running programs.
std::vector<std::string> whatIsLeft(WineSession& wine, const ExpectedInstall& e, bool win64) {
  std::vector<std::string> left;
  listTree(wine, e.installDir, left);
  // When the shortcuts' group folder is known, its whole tree is listed. Otherwise each expected
  // link is checked on its own.
  if (!e.groupRoot.empty()) {
    listTree(wine, e.groupRoot, left);
  } else {
    for (const ExpectedLink& l : e.links)
      if (windowsPathExists(wine, l.path)) left.push_back(l.path);
  }
  if (windowsPathExists(wine, e.startupLink.path)) left.push_back(e.startupLink.path);
  const std::string key = "HKLM\\" + e.uninstallKey;
  // A key found in view "0" is reported under the name 64-bit Windows shows it by. On 64-bit
  // Windows the plain path is then also checked in the native view.
  if (keyExists(wine, "0", key)) left.push_back(win64 ? "HKLM\\" + wowKey(e.uninstallKey) : key);
  else if (win64 && keyExists(wine, "64", key)) left.push_back(key);
  for (const std::string& b : batchesLeft(wine)) left.push_back(b);
  for (const auto& p : programsRunningFrom(wine, e.installDir)) left.push_back("the running program " + p.second);
  return left;
}

}  // namespace mksetup

namespace mksetup {

TestCheck checkEntryValues(WineSession& wine, const ExpectedInstall& e, bool win64) {
  TestCheck c;
  c.name = "uninstall entry values";
  const std::string key = "HKLM\\" + e.uninstallKey;
  c.detail = "what deployment tools read: DisplayVersion, DisplayIcon, EstimatedSize, InstallLocation, InstallDate, "
             "NoModify, NoRepair, QuietUninstallString";
  (void)win64;  // the key's view is checkUninstallEntry's
  const std::string uninst = e.files.empty() ? "" : e.files[0].path;
  // DisplayIcon is expected as the quoted icon path followed by ",0".
  const std::string icon = "\"" + e.icon + "\",0";
  // A value with an empty `wanted` is only checked for presence here. EstimatedSize and
  // InstallDate are then checked for their form further down.
  const struct {
    const char* name;
    std::string wanted;  // empty: checked below
  } values[] = {
      {"DisplayVersion", e.version},       {"DisplayIcon", icon},           {"InstallLocation", e.installDir},
      {"NoModify", "1"},                   {"NoRepair", "1"},               {"EstimatedSize", ""},
      {"InstallDate", ""},                 {"QuietUninstallString", "\"" + uninst + "\" /S"},
  };
  for (const auto& v : values) {
    bool found = false;
    const std::string value = regValue(wine, "0", key, v.name, &found);
    if (!found) {
      // A product without a version has none to show.
      if (!(v.name == std::string("DisplayVersion") && e.version.empty()))
        c.problems.push_back(std::string(v.name) + " is missing");
      continue;
    }
    // Values are compared without regard to case, since several of them are paths.
    if (!v.wanted.empty() && !sameNoCase(value, v.wanted))
      c.problems.push_back(std::string(v.name) + " is " + value + ", not " + v.wanted);
    // EstimatedSize must be all digits and must not be "0".
    if (v.name == std::string("EstimatedSize") && (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
                                                   value == "0"))
      c.problems.push_back("EstimatedSize is " + value + ", not a size in KiB");
    // InstallDate must be eight digits starting with "20", so an eight-digit value starting with
    // "19" is rejected.
    if (v.name == std::string("InstallDate") &&
        (value.size() != 8 || value.find_first_not_of("0123456789") != std::string::npos || value.compare(0, 2, "20") != 0))
      c.problems.push_back("InstallDate is " + value + ", not YYYYMMDD");
  }
  return c;
}

}  // namespace mksetup
