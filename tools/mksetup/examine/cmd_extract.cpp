// mksetup extract INSTALLER [-o DIR] [--all]
#include <cstdio>

#include "tools/mksetup/commands.h"
#include "tools/mksetup/examine/extract.h"
#include "tools/mksetup/support.h"

using namespace mksetup;

int runExtract(int argc, char** argv) {
  Arguments args;
  std::string error;
  if (!parseArguments(argc, argv, {"-o", "--output"}, {"--all"}, args, error) || args.positional.size() != 1)
    return report(exitUsage, "%s\nusage: mksetup extract INSTALLER [-o DIR] [--all]",
                  error.empty() ? "extract takes one installer" : error.c_str());
  std::string folder = args.value("-o");
  if (folder.empty()) folder = args.value("--output");
  if (folder.empty()) folder = ".";
  try {
    for (const std::string& path : extractInstaller(args.positional[0], folder, args.has("--all")))
      printf("%s\n", path.c_str());
  } catch (const ExtractError& e) {
    return report(exitBadInput, "%s", e.what());
  }
  return exitOk;
}
