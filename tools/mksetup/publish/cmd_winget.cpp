// mksetup winget INSTALLER --id ID --url URL [-o DIR] [--license L] [--publisher P]
//                [--description TEXT] [--json]
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/mksetup/commands.h"
#include "tools/mksetup/output/json_writer.h"
#include "tools/mksetup/output/terminal_text.h"
#include "tools/mksetup/publish/winget_package.h"
#include "tools/mksetup/support.h"

using namespace mksetup;

namespace {

// Appended after the error in every usage report of this command.
const char usage[] =
    "usage: mksetup winget INSTALLER --id PUBLISHER.PRODUCT --url URL [-o DIR] [--license LICENSE] "
    "[--publisher NAME] [--description TEXT] [--json]";

// Writes every file under a temporary name first, then renames them all: a full
// disk or a refused folder leaves none of the three behind. Returns an empty
// string, or what went wrong.
std::string writeAll(const std::string& folder, const std::vector<WingetFile>& files,
                     std::vector<std::string>& written) {
  // parts holds every .part file that was opened, even one whose write failed, so that cleanup can
  // remove it; written holds the final paths of files that were fully written.
  std::vector<std::string> parts;
  std::string problem;
  for (const WingetFile& f : files) {
    const std::string path = folder + "/" + f.name;
    const std::string part = path + ".part";
    FILE* out = fopen(part.c_str(), "wb");
    // A file counts as written only when it opened, every byte went out and fclose succeeded,
    // since buffered data may fail only when flushed at close.
    bool ok = out && fwrite(f.text.data(), 1, f.text.size(), out) == f.text.size();
    if (out && fclose(out) != 0) ok = false;
    if (out) parts.push_back(part);
    if (!ok) {
      // When fopen failed, out is null, no part is recorded, and errno comes from fopen.
      problem = "cannot write " + part + ": " + strerror(errno);
      break;
    }
    written.push_back(path);
  }
  // Renaming starts only after every file was written; on success parts and written line up index
  // by index, and the first failed rename stops the loop.
  for (size_t i = 0; problem.empty() && i < written.size(); ++i)
    if (rename(parts[i].c_str(), written[i].c_str()) != 0)
      problem = "cannot rename " + parts[i] + " to " + written[i] + ": " + strerror(errno);
  if (!problem.empty()) {
    // On any failure every .part path is unlinked and written is cleared, so the caller lists no
    // files.
    for (const std::string& part : parts) unlink(part.c_str());
    written.clear();
  }
  return problem;
}

}  // namespace

int runWinget(int argc, char** argv) {
  Arguments args;
  std::string error;
  // The first list names the options that take a value and the second the flags; exactly one
  // positional installer is allowed.
  if (!parseArguments(argc, argv, {"--id", "--url", "--license", "-o", "--output", "--publisher", "--description"},
                      {"--json"}, args, error) ||
      args.positional.size() != 1)
    return report(exitUsage, "%s\n%s", error.empty() ? "winget takes one installer" : error.c_str(), usage);
  WingetRequest request;
  request.installer = args.positional[0];
  request.identifier = args.value("--id");
  request.installerUrl = args.value("--url");
  request.license = args.value("--license");
  request.publisher = args.value("--publisher");
  request.description = args.value("--description");
  // -o wins over --output, and the current directory is used when neither is given.
  std::string folder = args.value("-o");
  if (folder.empty()) folder = args.value("--output");
  if (folder.empty()) folder = ".";
  if (request.identifier.empty() || request.installerUrl.empty())
    return report(exitUsage, "--id and --url are needed\n%s", usage);
  struct stat st;
  // The folder must already exist as a directory; it is not created.
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return report(exitUsage, "the output folder %s is no folder; make it first", terminalText(folder).c_str());

  WingetReading reading = readWingetPackage(request);
  // Warnings go to stderr through terminalText even in JSON mode, before anything is written.
  for (const std::string& w : reading.warnings) fprintf(stderr, "warning: %s\n", terminalText(w).c_str());
  const bool json = args.has("--json");
  std::vector<std::string> written;
  // Manifests are written only when reading found no problem; a write failure becomes one more
  // problem.
  if (reading.problems.empty()) {
    const std::string problem =
        writeAll(folder, wingetManifests(reading.package, std::string("mksetup ") + SETUP_VERSION), written);
    if (!problem.empty()) reading.problems.push_back(problem);
  }
  // No problem gives exitOk; otherwise badRequest chooses exitUsage, and anything else, write
  // failures included, gives exitBadInput.
  const int status = reading.problems.empty() ? exitOk : reading.badRequest ? exitUsage : exitBadInput;
  // JSON mode prints one document to stdout instead of the stderr messages; the package fields
  // appear only on success.
  if (json) {
    JsonWriter out;
    out.beginObject();
    out.text("installer", request.installer);
    out.boolean("ok", status == exitOk);
    out.text("manifestVersion", wingetManifestVersion);
    if (status == exitOk) {
      const WingetPackage& p = reading.package;
      out.text("identifier", p.identifier);
      out.text("version", p.version);
      out.text("publisher", p.publisher);
      out.text("name", p.name);
      out.text("productCode", p.productCode);
      out.text("sha256", p.installerSha256);
    }
    out.beginArray("files");
    for (const std::string& path : written) out.text(nullptr, path);
    out.endArray();
    out.beginArray("problems");
    for (const std::string& problem : reading.problems) out.text(nullptr, problem);
    out.endArray();
    out.beginArray("warnings");
    for (const std::string& w : reading.warnings) out.text(nullptr, w);
    out.endArray();
    out.endObject();
    fputs(out.finish().c_str(), stdout);
    return status;
  }
  // report's return value is dropped here; the status returned comes from the next line.
  for (const std::string& problem : reading.problems) report(exitBadInput, "%s", terminalText(problem).c_str());
  if (status != exitOk) return report(status, "no manifest was written");
  // One line per manifest path, after the renames.
  for (const std::string& path : written) printf("%s\n", terminalText(path).c_str());
  return exitOk;
}
