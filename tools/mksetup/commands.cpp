#include "tools/mksetup/commands.h"

#include <cstddef>

int runCompress(int argc, char** argv);  // cmd_codec.cpp
int runExpand(int argc, char** argv);    // cmd_codec.cpp
int runBuild(int argc, char** argv);     // cmd_build.cpp
int runList(int argc, char** argv);      // cmd_examine.cpp
int runVerify(int argc, char** argv);    // cmd_examine.cpp
int runExtract(int argc, char** argv);   // cmd_extract.cpp

const Command commands[] = {
    {"build", "build MANIFEST [-o OUT] [--stub PATH] [-q]   make an installer (OUT: NAME-Setup.exe)",
     runBuild},
    {"list", "list INSTALLER    the entries and the decoded record", runList},
    {"verify", "verify INSTALLER  exit 0 only when the installer is sound", runVerify},
    {"extract", "extract INSTALLER [-o DIR] [--all]   the installed files (--all: every entry too)",
     runExtract},
    {"compress", "compress IN OUT   write the block stream of IN", runCompress},
    {"expand", "expand IN OUT     write the raw bytes of the block stream in IN", runExpand},
    {nullptr, nullptr, nullptr},
};
