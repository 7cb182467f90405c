// What an installation must look like on the Windows that ran it, worked out from
// the installer's own record the way the setup program works it out:
//
//   PROGRAMFILES\installFolder\                 installDir: files 0 to 3
//   PROGRAMFILES\installFolder\Samples\         files 4 and on
//   PROGRAMS\installFolder[\menuSubfolder]\     a shortcut for every .exe (file 0:
//                                               uninstallLinkFormat, others: NAME)
//                                               and every .hlp ("NAME Help")
//   STARTUP\NAME.lnk                            to the main program with startupArgs,
//                                               unless they begin with "|"
//   HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\UnInstall\NAME
//                                               DisplayName NAME, UninstallString
//                                               "INSTALLDIR\FILE0" in quotes
//
// The main program is file 1; an installer with the file table lists the uninstaller
// alone and names it in its product texts (Program, a path in the installation
// folder), or has none: then there is no NAME link, no Startup link, and the finish
// dialog offers nothing to run.
//
// PROGRAMFILES is the registry's ProgramFilesDir as a 32-bit program sees it,
// PROGRAMS and STARTUP the user's shell folders. Paths are Windows paths, joined by
// the program's own code (shell/link_path.h).
#pragma once

#include <string>
#include <vector>

#include "startup/config_record.h"
#include "tools/mksetup/builder/manifest.h"

namespace mksetup {

struct ExpectedFile {
  int index = 0;
  std::string name;  // as the record names it
  std::string path;
};

struct ExpectedLink {
  std::string path, target, arguments;
};

struct ExpectedInstall {
  std::string product, version, closeWindowClass;
  std::string installDir;
  std::string samplesDir;  // empty when there are fewer than five files
  std::string groupDir;    // the Start Menu folder the shortcuts are in
  std::string groupRoot;   // the folder of the product's own in Programs (the group, or
                           // its sub-folder when the group is Programs itself); empty: none
  std::vector<ExpectedFile> files;
  std::vector<ExpectedLink> links;
  std::string program;       // the main program's path; empty: none
  std::string icon;          // what DisplayIcon names: the main program, else the uninstaller
  bool hasStartupLink = false;
  ExpectedLink startupLink;  // its path even when there is none, to look for it
  std::string uninstallKey;  // below HKLM
  std::string uninstallString;
};

// The installation the record describes, in folders named as the prefix names them.
// tableProgram: null for an installer without the file table, else the Program of
// its product texts ("" for none).
ExpectedInstall expectInstall(const ConfigRecord& record, const std::string& programFiles,
                              const std::string& programs, const std::string& startup,
                              const std::string* tableProgram = nullptr);

// How the installer's record differs from the manifest's: each field and the file
// list, by name. Empty when the installer was built from this manifest (the
// progress total aside, which a build works out).
std::vector<std::string> recordDifferences(const ConfigRecord& installer, const Manifest& manifest);

}  // namespace mksetup
