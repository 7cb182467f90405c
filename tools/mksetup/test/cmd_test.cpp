// mksetup test INSTALLER [--manifest FILE] [--shots DIR] [--keep] [--json] [--win64]
//                        [--run|--silent] [--timeout SECONDS]
//
// Installs and uninstalls the product for real, under Wine on a display of its own
// (test_wine.h), the way a user would (test_walk.h), and says what held and what
// did not (test_report.h). Exit status: 0 everything held, 1 something failed,
// 2 usage or a machine without Wine and Xvfb.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/mksetup/commands.h"
#include "tools/mksetup/examine/verify.h"
#include "tools/mksetup/support.h"
#include "tools/mksetup/test/test_process.h"
#include "tools/mksetup/test/test_report.h"
#include "tools/mksetup/test/test_walk.h"
#include "tools/mksetup/test/test_wine.h"

using namespace mksetup;

namespace {

const char usageLine[] =
    "usage: mksetup test INSTALLER [--manifest FILE] [--shots DIR] [--keep] [--json] [--win64] [--run|--silent] "
    "[--timeout SECONDS]";

// Works like mkdir -p. It makes each prefix that ends before a slash, then the whole path, and
// starts the search at 1 so the root of an absolute path is skipped. For "a/b/c" it makes "a",
// "a/b", then "a/b/c". Folders that already exist pass, but the final stat refuses a path that
// names something other than a folder.
bool makeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TestCheck verifyCheck(const Inspection& in) {
  TestCheck c;
  c.name = "verify";
  c.detail = "every byte, as mksetup verify checks it";
  // The inspection's problems become this check's problems.
  c.problems = in.problems;
  return c;
}

// Whether the uninstaller is signed: policies that run only signed programs
// elevated block an unsigned one. Told, not judged: signing is the publisher's choice.
TestCheck uninstallerCheck(const Inspection& in) {
  TestCheck c;
  c.name = "uninstaller";
  // Only the detail differs here; no problem is ever added.
  c.detail = in.uninstallerSigned ? "signed: the installer writes the signed copy it carries (build --sign-command)"
                                   : "not signed: assembled at installation (build --sign-command signs it)";
  return c;
}

// Stops everything, then ends the way the signal would have ended mksetup.
int interrupted(WineSession& wine, bool keep, int signalNumber) {
  // keep() comes before stop() so the folder survives; without it, stop() removes the folder, as
  // the second message says.
  if (keep) wine.keep();
  wine.stop();
  if (keep)
    fprintf(stderr, "mksetup: test interrupted; its display and Wine are stopped, its folder kept: %s\n",
            wine.folder().c_str());
  else
    fprintf(stderr, "mksetup: test interrupted; its display and Wine are stopped and its folder removed\n");
  // With the default action restored, raising the signal ends mksetup by that signal. The return
  // only matters if the process is still running afterwards.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
  return exitBadInput;
}

}  // namespace

int runTest(int argc, char** argv) {
  Arguments args;
  std::string error;
  // An empty error with a failed call means the options parsed but the count of installers was not
  // one.
  if (!parseArguments(argc, argv, {"--manifest", "--shots", "--timeout"}, {"--keep", "--json", "--win64", "--run", "--silent"},
                      args, error) ||
      args.positional.size() != 1)
    return report(exitUsage, "%s\n%s", error.empty() ? "test takes one installer" : error.c_str(), usageLine);
  TestOptions options;
  options.installer = args.positional[0];
  options.manifest = args.value("--manifest");
  options.pictures = args.value("--shots");
  options.run = args.has("--run");
  options.silent = args.has("--silent");
  if (options.run && options.silent) return report(exitUsage, "--run and --silent exclude each other\n%s", usageLine);
  const std::string timeout = args.value("--timeout");
  if (!timeout.empty()) {
    char* end = nullptr;
    long seconds = strtol(timeout.c_str(), &end, 10);
    // Example: "90" passes, "90s" stops at 's' and is refused, and 0 or 3601 are out of range.
    if (*end != '\0' || seconds < 1 || seconds > 3600)
      return report(exitUsage, "--timeout takes a number of seconds from 1 to 3600\n%s", usageLine);
    options.timeoutSeconds = int(seconds);
  }
  const bool json = args.has("--json"), keep = args.has("--keep");

  // These checks come before Wine and Xvfb start, so a bad path costs nothing.
  if (access(options.installer.c_str(), R_OK) != 0)
    return report(exitBadInput, "cannot read %s: %s", options.installer.c_str(), strerror(errno));
  // A manifest that cannot be read would fail the run only after Wine has started.
  if (!options.manifest.empty()) {
    struct stat st;
    if (stat(options.manifest.c_str(), &st) != 0 || access(options.manifest.c_str(), R_OK) != 0)
      return report(exitUsage, "cannot read the manifest %s: %s", options.manifest.c_str(), strerror(errno));
    if (!S_ISREG(st.st_mode)) return report(exitUsage, "the manifest %s is not a file", options.manifest.c_str());
  }
  WineOptions wineOptions;
  wineOptions.win64 = args.has("--win64");
  wineOptions.timeoutSeconds = options.timeoutSeconds;
  wineOptions.driver = findDriver();
  if (wineOptions.driver.empty()) {
    std::string looked;
    for (const std::string& c : driverCandidates()) looked += "\n  " + c;
    return report(exitUsage, "setupdriver.exe, which runs the installer's dialogs, is not where mksetup looks:%s",
                  looked.c_str());
  }
  // Pictures are needed for --shots, and also for --keep, which keeps them in the test's folder.
  std::string missing = missingTools(!options.pictures.empty() || keep);
  if (!missing.empty()) return report(exitUsage, "%s", missing.c_str());
  if (!options.pictures.empty() && !makeFolders(options.pictures))
    return report(exitBadInput, "cannot make the folder %s: %s", options.pictures.c_str(), strerror(errno));

  // The static checks are recorded before Wine runs, so they stay in the report even if the run
  // breaks.
  TestReport result;
  result.file = options.installer;
  result.win64 = wineOptions.win64;
  Inspection in = inspectInstaller(options.installer);
  result.haveProduct = in.haveRecord;
  if (in.haveRecord) {
    result.product = fieldText(in.record.productName);
    result.version = fieldText(in.record.productVersion);
  }
  result.checks.push_back(verifyCheck(in));
  result.checks.push_back(uninstallerCheck(in));

  // From here on, a signal surfaces as Interrupted, either thrown during the walk or found by
  // checkInterrupted() once Wine has stopped.
  watchSignals();
  if (isatty(STDERR_FILENO))
    fprintf(stderr, "mksetup: testing %s under Wine; this takes half a minute or more\n", options.installer.c_str());
  const int64_t started = nowMilliseconds();
  WineSession wine(wineOptions);
  try {
    TestStep prefix;
    prefix.name = "Wine prefix and display";
    // This holds the start time until it is replaced by the step's duration below.
    prefix.milliseconds = nowMilliseconds();
    wine.start();
    prefix.detail = std::string(wineOptions.win64 ? "64" : "32") + "-bit Windows, 1024 x 768, 24 bits";
    prefix.milliseconds = nowMilliseconds() - prefix.milliseconds;
    result.steps.push_back(prefix);
    // With --keep and no --shots, pictures are stored in the kept folder.
    if (keep && options.pictures.empty()) {
      options.pictures = wine.folder() + "/pictures";
      makeFolders(options.pictures);
    }
    walkInstaller(wine, options, in, result);
  } catch (const TestSetupError& e) {
    wine.stop();
    return report(exitUsage, "%s", e.what());
  } catch (const TestRunError& e) {
    // A broken run becomes a failed step, and the report is still printed.
    TestStep broken;
    broken.name = "test run";
    broken.result = StepResult::failed;
    broken.detail = e.what();
    result.steps.push_back(broken);
  } catch (const Interrupted& i) {
    return interrupted(wine, keep, i.signalNumber);
  }
  // As in interrupted(), keep() has to come before stop().
  if (keep) {
    wine.keep();
    result.kept = wine.folder();
  }
  wine.stop();
  try {
    // This catches a signal that came during the walk but was not thrown there. Wine has already
    // stopped at this point.
    checkInterrupted();
  } catch (const Interrupted& i) {
    return interrupted(wine, keep, i.signalNumber);
  }
  result.pictures = options.pictures;
  result.milliseconds = nowMilliseconds() - started;
  fputs((json ? reportJson(result) : reportTable(result)).c_str(), stdout);
  // exitBadInput doubles as the status of a test that failed.
  return result.ok() ? exitOk : exitBadInput;
}
