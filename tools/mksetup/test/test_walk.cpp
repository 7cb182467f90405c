/*
 * Walks the installer and the uninstaller under Wine as a user would, filling a TestReport with
 * steps and checks. run first works out the expected installation from the record (prepare). It
 * then either takes the silent path or clicks through the welcome, progress and finish dialogs,
 * checks what landed, optionally watches the started program, and walks the uninstaller through to
 * its self-deletion. Each step goes through begin, then fail or a detail, then finish, which
 * appends it to the report; a step that cannot happen is added by skip. Everything that compares
 * against e_ needs expected_, which is set only when the record was read.
 */
#include "tools/mksetup/test/test_walk.h"

#include <unistd.h>

#include <cstdio>

#include "tools/mksetup/builder/manifest.h"
#include "tools/mksetup/checks.h"
#include "tools/mksetup/examine/extract.h"
#include "tools/mksetup/test/test_checks.h"
#include "tools/mksetup/test/test_dialogs.h"
#include "tools/mksetup/test/test_expect.h"
#include "tools/mksetup/test/test_process.h"

namespace mksetup {

namespace {

const char dialogClass[] = "#32770";
// Control ids as this code uses them: the progress dialog's file text, its progress bar, and the
// finish dialog's "Run" check box.
const int controlFile = 106, controlBar = 1002, controlRun = 1001;

// True when text begins with start. A text shorter than start compares unequal; an empty start
// always matches.
bool startsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

class Walk {
 public:
  // timeoutSeconds is turned into milliseconds once; both Dialogs and this class's own polling
  // loops use that value.
  Walk(WineSession& wine, const TestOptions& options, const Inspection& in, TestReport& report)
      : wine_(wine), d_(wine, options.timeoutSeconds * 1000), o_(options), in_(in), r_(report),
        timeout_(options.timeoutSeconds * 1000) {}

  void run() {
    // Without a record, expected_ stays false and every step and check that needs e_ is skipped
    // further on.
    if (in_.haveRecord) prepare();
    if (o_.silent) return runSilent();
    bool installed = install();
    if (installed && expected_) checkInstallation();
    const char* uninstallSteps[] = {"uninstaller welcome", "uninstaller closing dialog", "uninstaller exit",
                                    "self-deletion"};
    // A failed installation still lists each later step as skipped, so the report always names the
    // same steps.
    if (!installed) {
      if (o_.run) skip("program running", "the installation did not finish");
      for (const char* name : uninstallSteps) skip(name, "the installation did not finish");
      // Checks that a failed installation left nothing behind.
      if (expected_) checkLeft("after the failed installation");
      return;
    }
    if (o_.run) watchProgram();
    if (!expected_) {
      for (const char* name : uninstallSteps) skip(name, "the installer's record cannot be read");
      return;
    }
    uninstall();
    checkLeft("after the uninstall");
  }

 private:
  // What a step saw instead of its dialog, as a failure; a box is answered with
  // Cancel (the installer then undoes its work), and so is a dialog of the other
  // mode (the uninstaller's welcome then ends without removing anything), each
  // after its picture.
  void failSighting(TestStep& step, const Sighting& s, const std::string& wanted) {
    std::string seconds = std::to_string(o_.timeoutSeconds);
    if (s.what == Seen::box) {
      step.picture = picture("message");
      fail(step, "a message box \"" + s.caption + "\" came instead of " + wanted + ": \"" + s.text + "\"");
      // Cancel comes after the picture, so the picture shows the box itself.
      d_.press(s.handle, idCancel);
    } else if (s.what == Seen::other) {
      step.picture = picture("instead");
      fail(step, "the dialog \"" + s.caption + "\" came instead of " + wanted + ": \"" + s.text + "\"");
      d_.press(s.handle, idCancel);
    } else if (s.what == Seen::ended) {
      fail(step, "the program ended (exit code " + s.exitCode + ") without showing " + wanted);
    } else {
      step.picture = picture("timeout");
      fail(step, wanted + " did not come within " + seconds + " s");
    }
  }

  // A dialog whose text runs past a control's edge fails its step: the user would
  // not read it whole.
  void checkFits(TestStep& step, const std::string& handle) {
    // Each overflowing control adds one more failure to the same step.
    for (const Overflow& o : d_.overflowing(handle))
      fail(step, "the text of control " + o.id + " does not fit it (it needs " + o.need + " pixels, the control has " +
                     o.has + "): \"" + oneLine(o.text) + "\"");
  }

  TestStep begin(const std::string& name) {
    TestStep s;
    s.name = name;
    // Holds the start time until finish replaces it with the duration.
    s.milliseconds = nowMilliseconds();
    return s;
  }
  void finish(TestStep& s) {
    s.milliseconds = nowMilliseconds() - s.milliseconds;
    // The report keeps a copy, so changes to s after finish do not reach it.
    r_.steps.push_back(s);
  }
  // The first failure of a step says which windows are up and takes a picture
  // (unless the step has one), so that what came instead is named and seen.
  void fail(TestStep& s, const std::string& why) {
    // Later failures only extend the detail; listing the windows and taking a picture happen once
    // per step.
    if (s.result == StepResult::failed) {
      s.detail += "; " + why;
      return;
    }
    s.result = StepResult::failed;
    s.detail = why;
    std::string up = d_.windowsUp();
    s.detail += up.empty() ? "; no window is up" : "; windows up: " + up;
    if (s.picture.empty()) {
      std::string name = "failed-" + s.name;
      // "finish dialog" becomes "failed-finish-dialog", the picture's file name.
      for (char& c : name)
        if (c == ' ') c = '-';
      s.picture = picture(name);
    }
  }
  void skip(const std::string& name, const std::string& why) {
    TestStep s;
    s.name = name;
    // A skipped step keeps 0 ms and no picture.
    s.result = StepResult::skipped;
    s.detail = why;
    r_.steps.push_back(s);
  }

  // A picture of the display, numbered in the order taken; its path, or empty.
  std::string picture(const std::string& name) {
    // Without a picture folder, no picture is taken and there is no pause.
    if (o_.pictures.empty()) return "";
    // Let the last paint reach the display.
    pause(400);
    char number[16];
    // The counter goes up before use, so the first picture is "01-welcome.png".
    snprintf(number, sizeof number, "%02d-", ++pictures_);
    std::string path = o_.pictures + "/" + number + name + ".png";
    // A screenshot that fails gives an empty path, as if no picture had been asked for.
    return wine_.screenshot(path) ? path : "";
  }

  // What the installation must be, and the bytes its files must have.
  void prepare() {
    std::string programFiles, programs, startup;
    windowsFolders(wine_, programFiles, programs, startup);
    std::string tableProgram;
    for (const auto& text : in_.table.texts)
      if (text.first == "Program") tableProgram = text.second;
    // A pointer to "" means the table exists but names no main program; null means there is no
    // table.
    e_ = expectInstall(in_.record, programFiles, programs, startup, in_.haveTable ? &tableProgram : nullptr);
    expected_ = true;
    std::string scratch = wine_.folder() + "/expected";
    // Files are extracted for comparison only when the inspection found no problems.
    if (in_.problems.empty()) {
      try {
        extractInstaller(o_.installer, scratch, false);
        for (const ExpectedFile& f : e_.files)
          bytes_.paths.push_back(scratch + (f.index >= 4 ? "/Samples/" : "/") + localName(f.name));  // .x: _.x
        bytes_.from = "the installer's archive";
      } catch (const ExtractError& e) {
        bytes_.notCompared = e.what();
      }
    } else {
      bytes_.notCompared = "the installer is damaged";
    }
    // Without a manifest, the bytes are compared against the archive's copies.
    if (o_.manifest.empty()) return;
    TestCheck c;
    c.name = "manifest";
    c.detail = "the installer was built from " + o_.manifest;
    try {
      Manifest m = loadManifest(o_.manifest);
      c.problems = recordDifferences(in_.record, m);
      // The product's own files instead of the archive's: a file packed wrongly
      // shows, not only one unpacked wrongly. The uninstaller has no source.
      bytes_.paths.resize(e_.files.size());
      for (size_t i = 1; i < e_.files.size(); ++i)
        bytes_.paths[i] = i < m.files.size() && m.files[i].name == e_.files[i].name ? m.files[i].source : "";
      bytes_.from = "the manifest's files";
    } catch (const ManifestError& e) {
      // A manifest that cannot be loaded fails this check with its own problems.
      c.problems = e.problems;
    }
    r_.checks.push_back(c);
  }

  bool install() {
    TestStep welcome = begin("welcome dialog");
    std::string path = wine_.stage(o_.installer);
    std::vector<std::string> started = wine_.ask({"start", "\"" + path + "\"", WineSession::workFolder});
    // On success, started[1] holds the process id; on failure it may hold the reason.
    if (started[0] != "ok") {
      fail(welcome, "Windows did not start " + path + ": " + (started.size() > 1 ? started[1] : ""));
      finish(welcome);
      for (const char* name : {"installation", "finish dialog", "installer exit"})
        skip(name, "the installer did not start");
      return false;
    }
    pid_ = started[1];
    Sighting s = d_.await(pid_, "Install", controlText, nullptr, "Uninstall");
    if (s.what != Seen::dialog) {
      failSighting(welcome, s, "the welcome dialog");
      finish(welcome);
      for (const char* name : {"installation", "finish dialog"}) skip(name, "the installer showed no welcome dialog");
      // The installer's end is still timed; after a box, the suffix says it was answered.
      installerExit(s.what == Seen::box ? " after the message box" : "", false);
      return false;
    }
    std::string words = d_.text(s.handle, controlText);
    // The step's detail keeps only the first line of the dialog's text.
    welcome.detail = words.substr(0, words.find('\n'));
    if (expected_ && !startsWith(words, "Welcome to the " + e_.product + " setup program."))
      fail(welcome, "the welcome text does not name " + e_.product + ": \"" + words + "\"");
    bool stage = false;
    // The full-screen window is looked for among the installer's own windows, by class.
    for (const Window& w : d_.windowsOf(pid_)) stage = stage || w.className == "MarrowickSetupClass";
    if (!stage) fail(welcome, "the installer's full-screen window is not showing");
    // Takes a picture only when fail has not already taken one.
    if (welcome.picture.empty()) welcome.picture = picture("welcome");
    checkFits(welcome, s.handle);
    finish(welcome);

    TestStep installation = begin("installation");
    d_.press(s.handle, idYes);
    std::string lastFile, lastPosition;
    bool progressSeen = false;
    // Called with the windows at each look; it returns whether the progress dialog's file or bar
    // position has changed since the last call.
    s = d_.await(pid_, "Finished", controlRun, [&](const std::vector<Window>& windows) {
      for (const Window& w : windows) {
        if (w.className != dialogClass || w.caption != "Installing") continue;
        if (!progressSeen) {
          progressSeen = true;
          checkFits(installation, w.handle);
          if (installation.picture.empty()) installation.picture = picture("progress");
          // A picture taken after the dialog closed would show another one.
          bool still = false;
          // If the progress dialog had closed by the time of the picture, the picture is deleted
          // and the counter goes back, so the next picture reuses the number.
          for (const Window& now : d_.windowsOf(pid_)) still = still || now.handle == w.handle;
          if (!still && !installation.picture.empty()) {
            unlink(installation.picture.c_str());
            installation.picture.clear();
            --pictures_;
          }
        }
        std::string file = d_.text(w.handle, controlFile);
        std::vector<std::string> bar = wine_.ask({"position", w.handle, std::to_string(controlBar)});
        std::string position = bar.size() > 1 ? bar[1] : "";
        bool moved = file != lastFile || position != lastPosition;
        lastFile = file;
        lastPosition = position;
        return moved;
      }
      return false;
    });
    if (s.what != Seen::dialog) {
      failSighting(installation, s, "the finish dialog");
      finish(installation);
      skip("finish dialog", "the installation did not finish");
      installerExit(s.what == Seen::box ? " after Cancel" : "", false);
      return false;
    }
    // A detail is set only for a step that has not failed, so a failure's text stays as it is.
    if (installation.result != StepResult::failed) {
      installation.detail = progressSeen ? "the progress dialog, then the finish dialog" : "the finish dialog";
      if (expected_) installation.detail += ", into " + e_.installDir;
    }
    finish(installation);

    TestStep done = begin("finish dialog");
    words = d_.text(s.handle, controlText);
    done.detail = words.substr(0, words.find('\n'));
    // A product with the file table that names no main program offers nothing to run.
    const bool runOffered = !(expected_ && in_.haveTable && e_.program.empty());
    if (expected_) {
      if (!startsWith(words, "Setup is complete and " + e_.product + " V" + e_.version + " is now installed"))
        fail(done, "the finish text does not say that " + e_.product + " V" + e_.version + " is installed: \"" + words + "\"");
      std::string box = shownCaption(d_.text(s.handle, controlRun));
      if (runOffered && box != "Run " + e_.product) fail(done, "the check box shows \"" + box + "\", not \"Run " + e_.product + "\"");
    }
    std::vector<std::string> checked = wine_.ask({"checked", s.handle, std::to_string(controlRun)});
    // A missing answer counts as not ticked.
    if (runOffered && (checked.size() < 2 || checked[1] != "1")) fail(done, "\"Run\" is not ticked at first");
    // The picture shows the box as it is when Finish is pressed.
    if (!o_.run) wine_.ask({"setcheck", s.handle, std::to_string(controlRun), "0"});
    checkFits(done, s.handle);
    if (done.picture.empty()) done.picture = picture("finish");
    done.detail += !runOffered ? " (no main program to run)"
                   : o_.run    ? " (Finish with \"Run\" ticked)"
                               : " (Finish with \"Run\" cleared)";
    d_.press(s.handle, idYes);
    finish(done);

    // installerExit returns false on a timeout or a nonzero code; the checks then do not run.
    if (!installerExit("", true)) return false;
    // The box was cleared: nothing may have been started.
    if (expected_ && !o_.run) {
      for (const auto& p : programsRunningFrom(wine_, e_.installDir)) {
        // The failure goes on the last step, "installer exit". Each running program overwrites the
        // detail, so only the last one found is named.
        r_.steps.back().result = StepResult::failed;
        r_.steps.back().detail = "the installer started " + p.second + " although \"Run\" was cleared";
      }
    }
    return true;
  }

  // The installer's end: in time, and with 0 after a whole installation. Returns
  // true when it ended so.
  bool installerExit(const std::string& after, bool installed) {
    TestStep exit = begin("installer exit");
    // An empty code means the installer had not ended when time ran out.
    std::string code = d_.waitExit(pid_, timeout_);
    if (code.empty()) fail(exit, "the installer did not end within " + std::to_string(o_.timeoutSeconds) + " s" + after);
    else if (code != "0" && installed) fail(exit, "exit code " + code);
    else exit.detail = "exit code " + code + after;
    finish(exit);
    return exit.result == StepResult::ok;
  }

  void checkInstallation() {
    // The checks join the report in this order; the table check is added only for an installer
    // that has the file table.
    r_.checks.push_back(checkFiles(wine_, e_, bytes_));
    r_.checks.push_back(checkSamplesFolder(wine_, e_));
    if (in_.haveTable) r_.checks.push_back(checkTableInstalled(wine_, e_, in_.table));
    r_.checks.push_back(checkShortcuts(wine_, e_));
    r_.checks.push_back(checkUninstallEntry(wine_, e_, r_.win64));
    r_.checks.push_back(checkStartupLink(wine_, e_));
  }

  // The program that "Run NAME" started: the uninstaller asks it to quit through a
  // window of the CloseWindowClass, so it must have one.
  void watchProgram() {
    const std::string& program = e_.program;
    if (program.empty()) {
      skip("program running", "the installer names no main program");
      return;
    }
    TestStep step = begin("program running");
    std::vector<Window> windows;
    std::string pid;
    // Polls every 200 ms until the program shows a window or time runs out. Paths are compared in
    // upper-case ASCII, so case does not matter, and the last matching process wins.
    for (int64_t end = nowMilliseconds() + timeout_; windows.empty() && nowMilliseconds() < end;) {
      for (const auto& p : programsRunningFrom(wine_, e_.installDir))
        if (upperAscii(p.second) == upperAscii(program)) pid = p.first;
      if (!pid.empty()) windows = d_.windowsOf(pid);
      if (windows.empty()) pause(200);
    }
    if (windows.empty()) {
      // An empty exit code means the process is still running.
      std::string code = pid.empty() ? "" : d_.exitCode(pid);
      step.picture = picture("timeout");
      if (pid.empty())
        fail(step, program + " was not seen running within " + std::to_string(o_.timeoutSeconds) +
                       " s (it did not start, or ended at once)");
      else if (!code.empty())
        fail(step, program + " ended (exit code " + code + ") without showing a window");
      else
        fail(step, program + " runs but showed no window within " + std::to_string(o_.timeoutSeconds) + " s");
      finish(step);
      return;
    }
    // Gives the program a second more, so that windows it creates after the first are listed too.
    pause(1000);  // all of its windows
    std::string classes;
    for (const Window& w : d_.windowsOf(pid)) classes += (classes.empty() ? "" : ", ") + w.className;
    bool closable = false;
    // The close class is looked up in the list windowsOf returns for "0", not only among the
    // program's own windows.
    for (const Window& w : d_.windowsOf("0")) closable = closable || w.className == e_.closeWindowClass;
    step.detail = program + ", windows of class " + classes;
    if (e_.closeWindowClass.empty())
      fail(step, "the installer names no CloseWindowClass, so its uninstaller cannot ask the running program to quit");
    else if (!closable)
      fail(step, program + " runs without a window of class \"" + e_.closeWindowClass +
                     "\" (CloseWindowClass; its windows: " + classes + "), so the uninstaller cannot ask it to quit");
    step.picture = picture("program");
    finish(step);
  }

  void uninstall() {
    TestStep welcome = begin("uninstaller welcome");
    bool found = false;
    std::vector<std::string> a = wine_.ask({"reg", "0", "HKLM\\" + e_.uninstallKey, "UninstallString"});
    // Only an "ok" answer that carries a value counts as an entry.
    found = a[0] == "ok" && a.size() > 1;
    // As the system's list of programs starts it; without an entry, from where it is.
    std::string command = found ? a[1] : e_.uninstallString;
    std::vector<std::string> started = wine_.ask({"start", command, WineSession::workFolder});
    const char* rest[] = {"uninstaller closing dialog", "uninstaller exit", "self-deletion"};
    if (started[0] != "ok") {
      fail(welcome, "Windows did not start " + command + ": " + (started.size() > 1 ? started[1] : ""));
      finish(welcome);
      for (const char* name : rest) skip(name, "the uninstaller did not start");
      return;
    }
    std::string pid = started[1];
    Sighting s = d_.await(pid, "Uninstall", controlText);
    if (s.what != Seen::dialog) {
      failSighting(welcome, s, "the uninstaller's welcome dialog");
      finish(welcome);
      for (const char* name : rest) skip(name, "the uninstaller showed no welcome dialog");
      // Waits for the uninstaller to end after Cancel; the outcome is not recorded.
      d_.waitExit(pid, timeout_);
      return;
    }
    std::string words = d_.text(s.handle, controlText);
    welcome.detail = command + ": " + words.substr(0, words.find('\n'));
    if (!startsWith(words, "Welcome to the " + e_.product + " uninstall program."))
      fail(welcome, "the welcome text does not name " + e_.product + ": \"" + words + "\"");
    checkFits(welcome, s.handle);
    if (welcome.picture.empty()) welcome.picture = picture("uninstall");
    d_.press(s.handle, idOk);
    finish(welcome);

    TestStep closing = begin("uninstaller closing dialog");
    s = d_.await(pid, "Finished", controlText);
    if (s.what != Seen::dialog) {
      failSighting(closing, s, "the uninstaller's closing dialog");
      finish(closing);
      skip("uninstaller exit", "the uninstaller showed no closing dialog");
      skip("self-deletion", "the uninstaller showed no closing dialog");
      d_.waitExit(pid, timeout_);
      return;
    }
    words = d_.text(s.handle, controlText);
    closing.detail = words.substr(0, words.find('\n'));
    // The closing text must name the product, then its version.
    if (!startsWith(words, "The uninstall program has successfully removed the " + e_.product + " " + e_.version))
      fail(closing, "the uninstaller says: \"" + words + "\"");
    checkFits(closing, s.handle);
    if (closing.picture.empty()) closing.picture = picture("uninstalled");
    d_.press(s.handle, idOk);
    finish(closing);

    TestStep exit = begin("uninstaller exit");
    std::string code = d_.waitExit(pid, timeout_);
    if (code.empty()) fail(exit, "the uninstaller did not end within " + std::to_string(o_.timeoutSeconds) + " s");
    else if (code != "0") fail(exit, "exit code " + code);
    else exit.detail = "exit code 0";
    finish(exit);

    // The batch tries for about a minute before it gives up; once its command
    // interpreter has ended, nothing will change any more.
    TestStep deletion = begin("self-deletion");
    awaitSelfDeletion(deletion);
    finish(deletion);
  }

  // What a deployment tool does: the installer with /S, which must show no window at
  // all and end with 0, the installation checked as after the dialogs, every value
  // of the uninstall entry, then the entry's quiet uninstall, which must show
  // nothing either and leave nothing.
  void runSilent() {
    // The installer's staged path is quoted and followed by /S.
    if (!unattended("silent installation", "\"" + wine_.stage(o_.installer) + "\" /S", "the installer")) {
      for (const char* name : {"silent uninstallation", "self-deletion"}) skip(name, "the installation did not finish");
      if (expected_) checkLeft("after the failed installation");
      return;
    }
    if (!expected_) {
      for (const char* name : {"silent uninstallation", "self-deletion"})
        skip(name, "the installer's record cannot be read");
      return;
    }
    checkInstallation();
    // The entry's individual values are checked only on this silent path.
    r_.checks.push_back(checkEntryValues(wine_, e_, r_.win64));
    std::vector<std::string> a = wine_.ask({"reg", "0", "HKLM\\" + e_.uninstallKey, "QuietUninstallString"});
    // Without a QuietUninstallString, the uninstaller (file 0) is run directly with /S.
    const std::string command = a[0] == "ok" && a.size() > 1 ? a[1] : "\"" + e_.files[0].path + "\" /S";
    // Even if the silent uninstall fails, self-deletion and what is left are still checked.
    unattended("silent uninstallation", command, "the uninstaller");
    TestStep deletion = begin("self-deletion");
    awaitSelfDeletion(deletion);
    finish(deletion);
    checkLeft("after the uninstall");
  }

  // Runs command and fails the step on any window the process shows (with its
  // picture), on no end within the time-out and on an exit code other than 0.
  // Returns true when it ended with 0.
  bool unattended(const std::string& name, const std::string& command, const std::string& who) {
    TestStep step = begin(name);
    std::vector<std::string> started = wine_.ask({"start", command, WineSession::workFolder});
    if (started[0] != "ok") {
      fail(step, "Windows did not start " + command + ": " + (started.size() > 1 ? started[1] : ""));
      finish(step);
      return false;
    }
    const std::string pid = started[1];
    std::string code;
    bool shown = false;
    // Polls every 100 ms, looking for windows before reading the exit code, so a window seen just
    // before the end still counts.
    for (int64_t end = nowMilliseconds() + timeout_; code.empty() && nowMilliseconds() < end;) {
      std::vector<Window> windows = d_.windowsOf(pid);
      // Only the first window seen fails the step and gets a picture.
      if (!windows.empty() && !shown) {
        shown = true;
        step.picture = picture("window");
        fail(step, who + " showed a window in silent mode: \"" + windows[0].caption + "\" (class " +
                       windows[0].className + ")");
      }
      code = d_.exitCode(pid);
      if (code.empty()) pause(100);
    }
    if (code.empty()) fail(step, who + " did not end within " + std::to_string(o_.timeoutSeconds) + " s");
    else if (code != "0") fail(step, "exit code " + code);
    if (step.result != StepResult::failed) step.detail = command + ": no window, exit code 0";
    finish(step);
    return code == "0";
  }

  // The uninstaller's batch deletes it once it has ended; it tries for about a
  // minute, and once its command interpreter has ended nothing changes any more.
  void awaitSelfDeletion(TestStep& deletion) {
    const std::string self = e_.files[0].path;
    // Waits at least 90 s, longer than the batch's minute of retries: a 30 s timeout gives 90000,
    // a 120 s timeout gives 120000.
    int limit = timeout_ > 90000 ? timeout_ : 90000;
    int quiet = 0;
    // Ends when nothing is left, after three looks in a row with no batch running (about 600 ms),
    // or when time runs out.
    for (int64_t end = nowMilliseconds() + limit; nowMilliseconds() < end && quiet < 3;) {
      if (batchesLeft(wine_).empty() && !windowsPathExists(wine_, self)) break;
      // A running batch resets the count, so only an unbroken quiet spell ends the wait.
      quiet = batchRunning() ? 0 : quiet + 1;
      pause(200);
    }
    std::vector<std::string> still = batchesLeft(wine_);
    if (windowsPathExists(wine_, self)) still.push_back(self);
    if (!still.empty()) {
      std::string list;
      for (const std::string& p : still) list += (list.empty() ? "" : ", ") + p;
      // Three quiet looks mean the batch ended; otherwise time ran out while it still ran.
      fail(deletion, (quiet >= 3 ? "the batch ended and left " : "after " + std::to_string(limit / 1000) +
                                                                      " s the batch still runs; still there: ") +
                         list);
    } else {
      // The folder is named as removed only when the installation folder no longer exists.
      deletion.detail = "the batch removed " + self + (windowsPathExists(wine_, e_.installDir) ? "" : ", its folder") +
                        " and itself";
    }
  }

  // True while a command interpreter runs: the uninstaller's batch.
  bool batchRunning() {
    std::vector<std::string> a = wine_.ask({"processes"});
    // Reads every second entry from index 2, taken here as executable paths, and matches a
    // trailing \CMD.EXE without regard to case.
    for (size_t i = 2; i < a.size(); i += 2)
      if (a[i].size() >= 8 && upperAscii(a[i].substr(a[i].size() - 8)) == "\\CMD.EXE") return true;
    return false;
  }

  void checkLeft(const std::string& after) {
    TestCheck c;
    c.name = "left behind";
    c.detail = "files, folders, shortcuts, the uninstall entry, the batch, programs " + after;
    // Replaces r_.left, so the report keeps what the last call found.
    r_.left = whatIsLeft(wine_, e_, r_.win64);
    for (const std::string& l : r_.left) c.problems.push_back("still there " + after + ": " + l);
    r_.checks.push_back(c);
  }

  WineSession& wine_;
  Dialogs d_;
  const TestOptions& o_;
  const Inspection& in_;
  TestReport& r_;
  const int timeout_;
  // Set only in prepare, that is, only when the record was read.
  bool expected_ = false;
  ExpectedInstall e_;
  ExpectedBytes bytes_;
  // The installer's process id as Windows gave it, shared by install and installerExit.
  std::string pid_;
  // How many pictures have been taken; it numbers their files.
  int pictures_ = 0;
};

}  // namespace

void walkInstaller(WineSession& wine, const TestOptions& options, const Inspection& in, TestReport& report) {
  // A fresh Walk runs once per call; it holds references, so wine, options, in and report must
  // outlive the call.
  Walk(wine, options, in, report).run();
}

}  // namespace mksetup
