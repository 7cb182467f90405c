// What an installer is built from, as a depfile for make and Ninja:
//
//   /abs/Sample-Setup.exe: <backslash, line break>
//     /abs/sample.ini <backslash, line break>
//     /abs/app/app.exe ... /abs/setupstub.exe
//
// so that a build system runs `mksetup build` again when the manifest, a file or an
// image it names, or the setup program changes. Paths are made absolute against the
// current folder; a blank is written "\ " (with the backslashes before it doubled),
// '#' "\#" and '$' "$$", as compilers write theirs.
#pragma once

#include <string>
#include <vector>

#include "tools/mksetup/builder/manifest.h"

namespace mksetup {

// The manifest, its files' and images' sources, and the setup program, in that order.
std::vector<std::string> buildInputs(const Manifest& manifest, const std::string& stub);

// The text of the depfile that says output depends on inputs; empty when a path holds
// a line break or a tab, which the format cannot carry.
std::string depfileText(const std::string& output, const std::vector<std::string>& inputs);

// The depfile is written in two steps around the build, so that it never names an
// installer that was not written and a folder that cannot take it fails the build
// before anything is made:
//
// Writes the text to DEPFILE.part, noted as a partial file (a signal removes it).
// Returns an empty string, or what is wrong (and nothing is left).
std::string stageDepfile(const std::string& depfile, const std::string& output,
                         const std::vector<std::string>& inputs);
// Gives DEPFILE.part its name. Returns an empty string, or what is wrong.
std::string finishDepfile(const std::string& depfile);
// Removes DEPFILE.part (the build did not finish).
void dropDepfile(const std::string& depfile);

}  // namespace mksetup
