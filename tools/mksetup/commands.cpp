/*
 * Ties each subcommand name to its usage synopsis, its help summary and the function that runs it.
 * The run functions are only declared here; each is defined in the file named beside it, takes the
 * subcommand's own argc and argv and returns an exit status. The table is ended by an entry with a
 * null name, so a new subcommand needs a declaration here and a row placed before that final
 * entry.
 */
#include "tools/mksetup/commands.h"

#include <cstddef>

// These functions have no header of their own, so each signature must match its definition
// exactly, or the program fails to link.
int runCompress(int argc, char** argv);  // cmd_codec.cpp
int runExpand(int argc, char** argv);    // cmd_codec.cpp
int runBuild(int argc, char** argv);     // cmd_build.cpp
int runList(int argc, char** argv);      // cmd_examine.cpp
int runVerify(int argc, char** argv);    // cmd_examine.cpp
int runExtract(int argc, char** argv);   // cmd_extract.cpp
int runTest(int argc, char** argv);      // cmd_test.cpp
int runWinget(int argc, char** argv);    // publish/cmd_winget.cpp

// Multi-line summaries are adjacent string literals that the compiler joins into one string, so
// the '\n' inside each piece is what splits the help text into lines. The two lines of the test
// entry that begin with two spaces continue the --silent option. The last row has all four fields
// null.
const Command commands[] = {
    {"build", "build MANIFEST [-o OUT] [--stub PATH] [--depfile FILE] [--jobs N] [--sign-command CMD] [-q]",
     "make an installer (OUT: NAME-Setup.exe by default); --stub: the setup\n"
     "program to use; --depfile: write the files it reads, for make and Ninja;\n"
     "--sign-command: sign the uninstaller with CMD, whose {in} and {out} name\n"
     "the file to sign and the signed copy; -q: no progress bar or summary\n",
     runBuild},
    {"list", "list [--json] INSTALLER", "the entries and the decoded record; --json: as a JSON document\n", runList},
    {"verify", "verify [--json] INSTALLER",
     "exit 0 only when every byte of the installer is sound; --json: as a JSON document\n", runVerify},
    {"extract", "extract INSTALLER [-o DIR] [--all] [--force]",
     "the installed files into DIR (by default a new folder NAME-VERSION, after\n"
     "the product); --all: every entry too; --force: replace files of the same\n"
     "names (never written through a link)\n",
     runExtract},
    {"test", "test INSTALLER [--manifest FILE] [--shots DIR] [--keep] [--json] [--win64] [--run|--silent] [--timeout SECONDS]",
     "install and uninstall it under Wine on a virtual display, as a user would,\n"
     "and check every file, shortcut and registry value, and what is left;\n"
     "--manifest: compare with the product's files; --shots: a picture of every\n"
     "dialog; --keep: keep the Wine prefix; --json: as a JSON document; --win64:\n"
     "64-bit Windows; --run: start the program and uninstall while it runs; --silent: install with /S and\n"
     "  uninstall with the entry's quiet command, as deployment tools do: no window, exit 0, every entry value\n",
     runTest},
    {"winget",
     "winget INSTALLER --id PUBLISHER.PRODUCT --url URL [-o DIR] [--license LICENSE] [--publisher NAME] "
     "[--description TEXT] [--json]",
     "write the three winget manifest files for the installer into DIR (default:\n"
     "the current folder): its name, version, publisher, switches, return codes,\n"
     "uninstall entry and SHA-256; --url: where it is downloaded from;\n"
     "--publisher: when the installer names none; --json: as a JSON document\n",
     runWinget},
    {"compress", "compress IN OUT", "write the block stream of IN\n", runCompress},
    {"expand", "expand IN OUT", "write the raw bytes of the block stream in IN\n", runExpand},
    {nullptr, nullptr, nullptr, nullptr},
};
