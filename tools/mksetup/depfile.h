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

#include "tools/mksetup/manifest.h"

namespace mksetup {

// The manifest, its files' and images' sources, and the setup program, in that order.
std::vector<std::string> buildInputs(const Manifest& manifest, const std::string& stub);

// The text of the depfile that says output depends on inputs; empty when a path holds
// a line break or a tab, which the format cannot carry.
std::string depfileText(const std::string& output, const std::vector<std::string>& inputs);

// Writes that text to depfile. Returns an empty string, or what is wrong.
std::string writeDepfile(const std::string& depfile, const std::string& output,
                         const std::vector<std::string>& inputs);

}  // namespace mksetup
