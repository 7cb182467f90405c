// The checks of `mksetup test` on the Windows of a run: what an installation put
// where (files byte for byte, the Samples folder, the shortcuts and their targets,
// the uninstall entry, the Startup shortcut) and what is still there after the
// uninstall or after a failed installation. Files are read from this machine's
// side of the prefix; the registry and shortcuts through the driver.
#pragma once

#include "tools/mksetup/examine/table_files.h"

#include <string>
#include <vector>

#include "tools/mksetup/test/test_expect.h"
#include "tools/mksetup/test/test_report.h"
#include "tools/mksetup/test/test_wine.h"

namespace mksetup {

// Where the bytes that each installed file must have are on this machine.
struct ExpectedBytes {
  std::vector<std::string> paths;  // by file index; empty: not compared
  std::string from;                // "the installer's archive", "the manifest's files"
  std::string notCompared;         // why some or all are not compared, or empty
};

// The registry's ProgramFilesDir for a 32-bit program and the all-users Programs
// and Startup folders, as the installer finds them. Throws TestRunError when the
// prefix has none.
void windowsFolders(WineSession& wine, std::string& programFiles, std::string& programs, std::string& startup);

TestCheck checkFiles(WineSession& wine, const ExpectedInstall& e, const ExpectedBytes& bytes);
TestCheck checkSamplesFolder(WineSession& wine, const ExpectedInstall& e);
// An installer with the file table: every folder of the table there, and every file
// with the table's size and CRC-32, below the installation folder.
TestCheck checkTableInstalled(WineSession& wine, const ExpectedInstall& e, const TableListing& table);
TestCheck checkShortcuts(WineSession& wine, const ExpectedInstall& e);
TestCheck checkUninstallEntry(WineSession& wine, const ExpectedInstall& e, bool win64);
TestCheck checkStartupLink(WineSession& wine, const ExpectedInstall& e);

// Everything of the installation that is still there: files and folders (with
// whatever else they hold), shortcuts, the uninstall entry (in either registry view
// on 64-bit Windows), the uninstaller's batch (batchesLeft), and programs that run
// from the installation folder. Windows paths, "HKLM\..." for keys.
std::vector<std::string> whatIsLeft(WineSession& wine, const ExpectedInstall& e, bool win64);

// The uninstaller's self-deleting batch files still there: DelUS*.bat in the user's
// temporary folder, and a file C:\DelUS.bat where earlier versions wrote it.
std::vector<std::string> batchesLeft(WineSession& wine);

// The programs that run from under the folder: process id and path.
std::vector<std::pair<std::string, std::string>> programsRunningFrom(WineSession& wine, const std::string& folder);

// Whether a Windows path of drive C exists, seen from this machine.
bool windowsPathExists(const WineSession& wine, const std::string& path);

}  // namespace mksetup
