// Where a build may write, and what it leaves when it does not finish.
//
//   OUT               the installer; written only by renaming OUT.part at the end
//   OUT.part          the installer being written
//   OUT.part-XXXXXX/  scratch: the program image, the images and each entry
//                     compressed on trial before the installer is assembled
//
// Every partial file and folder is noted here while it exists. The code that made
// one removes it on every error path; when a signal ends the process (SIGINT,
// SIGTERM, SIGHUP, or SIGXFSZ when the file size limit is reached) the handler
// removes them, using only paths stored beforehand and calls that are safe inside a
// signal handler (unlink, rmdir, write).
#pragma once

#include <string>
#include <vector>

namespace mksetup {

// One file that a build reads, and what it is to the user ("the manifest").
struct BuildInput {
  std::string what, path;
};

// Why out may not be written by the build, or an empty string. out may name none of
// the inputs (checked by file identity, so another name, a link or a hard link of
// one is refused too), neither may OUT.part, and out may not be empty, a folder, or
// in a folder that does not exist. role says
// what out is in the message ("the output", "the depfile").
std::string checkOutputPath(const std::string& out, const std::vector<BuildInput>& inputs,
                            const std::string& role = "the output");

// Whether a and b name one file: one that exists under both names, or one path once
// both are made absolute and normal (for files not made yet).
bool samePath(const std::string& a, const std::string& b);

// Notes a file or folder that must not outlive an unfinished build. Returns a
// token for forgetPartial, or -1 when the path cannot be noted (too long, or too
// many at once); such a path is still removed on error paths, only not on a signal.
int notePartial(const std::string& path, bool folder = false);
// Makes a new folder named pattern with its last six characters (XXXXXX) made
// unique, and notes it; no signal can come between the two. Returns its path, or
// an empty string with errno set.
std::string makePartialFolder(const std::string& pattern, int* token);

// The path is gone or complete: a signal no longer removes it.
void forgetPartial(int token);

// Installs the handlers of SIGINT, SIGTERM and SIGHUP (remove every noted path,
// then end by the signal as if there had been no handler) and SIGXFSZ (remove
// them, say that the file size limit was reached, exit with status 1).
void removePartialsOnSignals();

// Forgets every noted path and puts the default signal handlers back (tests).
void resetPartials();

}  // namespace mksetup
