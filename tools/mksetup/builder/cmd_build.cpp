// mksetup build MANIFEST [-o OUT] [--stub PATH] [--depfile FILE] [--jobs N] [--sign-command CMD] [-q]
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tools/mksetup/builder/build_output.h"
#include "tools/mksetup/builder/builder.h"
#include "tools/mksetup/builder/depfile.h"
#include "tools/mksetup/builder/manifest.h"
#include "tools/mksetup/commands.h"
#include "tools/mksetup/support.h"

using namespace mksetup;

int runBuild(int argc, char** argv) {
  Arguments args;
  std::string error;
  if (!parseArguments(argc, argv, {"-o", "--output", "--stub", "--depfile", "--jobs", "--sign-command"}, {"-q", "--quiet"}, args, error) ||
      args.positional.size() != 1)
    return report(exitUsage, "%s\nusage: mksetup build MANIFEST [-o OUT] [--stub PATH] [--depfile FILE] [--jobs N] [--sign-command CMD] [-q]",
                  error.empty() ? "build takes one manifest" : error.c_str());
  for (const auto& o : args.options)
    if (o.first == "--sign-command" && o.second.empty())
      return report(exitUsage, "--sign-command is empty; give the command that signs {in} into {out}");
  const std::string& manifestPath = args.positional[0];
  bool quiet = args.has("-q") || args.has("--quiet");
  unsigned jobs = 0;
  bool jobsGiven = false;
  for (const auto& o : args.options) jobsGiven = jobsGiven || o.first == "--jobs";
  if (jobsGiven) {
    const std::string text = args.value("--jobs");
    char* end = nullptr;
    unsigned long n = strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || n < 1 || n > 1024)
      return report(exitUsage, "--jobs takes a number of threads from 1 to 1024, not '%s'", text.c_str());
    jobs = unsigned(n);
  }
  auto start = std::chrono::steady_clock::now();

  Manifest manifest;
  try {
    manifest = loadManifest(manifestPath);
  } catch (const ManifestError& e) {
    for (const std::string& p : e.problems) fprintf(stderr, "%s\n", p.c_str());
    return report(exitBadInput, "%zu problem(s) in %s; nothing was written", e.problems.size(),
                  manifestPath.c_str());
  }
  for (const std::string& w : manifest.warnings) fprintf(stderr, "warning: %s\n", w.c_str());

  // The last -o or --output given; an empty one is refused below, not taken for none.
  bool outGiven = false;
  std::string out;
  for (const auto& o : args.options)
    if (o.first == "-o" || o.first == "--output") outGiven = true, out = o.second;
  if (!outGiven) {
    char name[sizeof manifest.record.productName + 1] = {};
    configText(manifest.record.productName, sizeof manifest.record.productName, name, sizeof name);
    out = std::string(name) + "-Setup.exe";
  }
  {
    // The setup installs whatever its name; still, a user takes such a file for an
    // uninstaller, and setup programs of earlier versions ran it as one.
    const size_t slash = out.find_last_of('/');
    std::string name = slash == std::string::npos ? out : out.substr(slash + 1);
    for (char& c : name) c = char(tolower((unsigned char)c));
    if (name.find("uninst") != std::string::npos)
      fprintf(stderr,
              "warning: the output name %s holds \"uninst\": it installs all the same, but users take such a "
              "file for an uninstaller, and setups of earlier versions ran it as one; choose another name\n",
              out.c_str());
  }
  std::string stub = args.value("--stub");
  if (stub.empty()) stub = findStub();
  if (stub.empty()) {
    std::string where;
    for (const std::string& c : stubCandidates()) where += "\n  " + c;
    return report(exitBadInput, "cannot find the setup program (setupstub.exe); looked in:%s\n"
                  "build it (cmake --preset win32 && cmake --build --preset win32) or give --stub PATH",
                  where.c_str());
  }
  std::vector<BuildInput> inputs = {{"the manifest", manifestPath}, {"the setup program", stub}};
  for (const ManifestFile& f : manifest.files)
    if (!f.source.empty()) inputs.push_back({"the source of " + f.name, f.source});
  for (const ManifestArtwork& a : manifest.artwork)
    if (!a.source.empty()) inputs.push_back({"an artwork image", a.source});
  std::string refused = checkOutputPath(out, inputs);
  const std::string depfile = args.value("--depfile");
  if (refused.empty() && !depfile.empty()) {
    // Neither may the depfile overwrite an input, nor the installer and the depfile
    // (or their partial files) be one file.
    refused = checkOutputPath(depfile, inputs, "the depfile");
    if (refused.empty() && (samePath(depfile, out) || samePath(depfile, out + ".part") ||
                            samePath(depfile + ".part", out)))
      refused = "the depfile " + depfile + " and the output " + out + " would be one file; give another name";
  }
  if (!refused.empty()) return report(exitUsage, "%s; nothing was written", refused.c_str());

  removePartialsOnSignals();
  // Staged before the installer, so that a depfile that cannot be written stops the
  // build before anything is made; named after it, so that it never names an
  // installer that was not written.
  std::string depfileProblem = depfile.empty() ? "" : stageDepfile(depfile, out, buildInputs(manifest, stub));
  if (!depfileProblem.empty())
    return report(exitBadInput, "%s; nothing was written to %s", depfileProblem.c_str(), out.c_str());

  ProgressBar bar;
  BuildSummary summary;
  try {
    summary = buildInstaller(manifest, stub, out, [&](uint64_t done, uint64_t total, const std::string& entry) {
      if (!quiet) bar.update(done, total, entry);
    }, jobs, args.value("--sign-command"));
  } catch (const std::exception& e) {  // BuildError, and running out of memory or disk
    bar.finish();
    if (!depfile.empty()) dropDepfile(depfile);
    return report(exitBadInput, "%s; nothing was written to %s", e.what(), out.c_str());
  }
  bar.finish();
  depfileProblem = depfile.empty() ? "" : finishDepfile(depfile);
  if (!depfileProblem.empty())
    return report(exitBadInput, "%s (the installer %s was written)", depfileProblem.c_str(), out.c_str());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (quiet) return exitOk;
  for (const std::string& name : summary.imagesStoredInstead)
    printf("artwork %s: stored, since compression would not make it smaller\n", name.c_str());
  for (const std::string& name : summary.filesStoredInstead)
    printf("%s: stored, since compression would not make it smaller (mark it \", stored\" to skip the "
           "attempt)\n", name.c_str());
  if (summary.extension)
    printf("with the file table (%s): %zu files in %zu folders, %d solid groups of %d files, data %s\n",
           summary.extensionReason.c_str(), summary.tableFiles, summary.tableFolders, summary.solidGroups,
           summary.groupedFiles, humanBytes(summary.dataBytes).c_str());
  if (summary.extension && summary.program.empty())
    printf("no main program: give Program= for its Start Menu link\n");
  else if (summary.extension)
    printf("main program %s: its Start Menu link, Startup link and icon\n", summary.program.c_str());
  printf("%s: %d entries, %s in, %s out (%.0f%%), %.2f s\n", out.c_str(), summary.entries,
         humanBytes(summary.inputBytes).c_str(), humanBytes(summary.outputBytes).c_str(),
         summary.inputBytes ? 100.0 * double(summary.outputBytes) / double(summary.inputBytes) : 100.0,
         seconds);
  return exitOk;
}
