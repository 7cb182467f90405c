// mksetup extract INSTALLER [-o DIR] [--all] [--force]
#include <cstdio>

#include "tools/mksetup/builder/build_output.h"
#include "tools/mksetup/commands.h"
#include "tools/mksetup/examine/extract.h"
#include "tools/mksetup/output/terminal_text.h"
#include "tools/mksetup/support.h"

using namespace mksetup;

int runExtract(int argc, char** argv) {
  Arguments args;
  std::string error;
  if (!parseArguments(argc, argv, {"-o", "--output"}, {"--all", "--force"}, args, error) ||
      args.positional.size() != 1)
    return report(exitUsage, "%s\nusage: mksetup extract INSTALLER [-o DIR] [--all] [--force]",
                  error.empty() ? "extract takes one installer" : error.c_str());
  bool given = false;
  std::string folder;
  // Both -o and --output land in options, and the last one given wins. An empty value is refused,
  // because an empty folder argument would select the default folder.
  for (const auto& o : args.options) given = true, folder = o.second;
  if (given && folder.empty()) return report(exitUsage, "-o needs a folder name; nothing was written");
  ExtractOptions options;
  options.allEntries = args.has("--all");
  options.force = args.has("--force");
  // Ctrl-C or kill takes the half-written files with it.
  removePartialsOnSignals();
  try {
    for (const ExtractedFile& f : extractInstaller(args.positional[0], folder, options)) {
      printf("%s\n", terminalText(f.path).c_str());
      // A non-empty installerName means localName changed the name on disk, turning a leading dot
      // into '_'. Called with exitOk, report only prints the note and does not change the status.
      if (!f.installerName.empty())
        report(exitOk, "note: %s is '%s' in the installer; a leading dot would hide it here",
               terminalText(f.path).c_str(), terminalText(f.installerName, TextBytes::eightBit).c_str());
    }
  } catch (const ExtractError& e) {
    // Errors thrown with usage set, such as a folder that is already there or is a link, exit 2;
    // every other error, such as damage or a failed write, exits 1.
    return report(e.usage ? exitUsage : exitBadInput, "%s", terminalText(e.what()).c_str());
  }
  return exitOk;
}
