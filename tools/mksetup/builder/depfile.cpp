/*
 * Turns the build's inputs into depfile text and writes it in two steps around the build:
 * stageDepfile writes DEPFILE.part and notes it as a partial file, then finishDepfile renames it
 * or dropDepfile removes it. The token from notePartial lives in the file-scope stagedToken, so
 * stageDepfile must come first, and the later call forgets the same partial. Only one staged
 * depfile per process is tracked at a time. Every path is made absolute and escaped; a path that
 * cannot be escaped empties the whole text, and the caller refuses the build.
 */
#include "tools/mksetup/builder/depfile.h"

#include "tools/mksetup/builder/build_output.h"

#include <unistd.h>

#include <cstdio>

namespace mksetup {

namespace {

// The current folder is joined on without normalizing, so "../a" stays in the result; when getcwd
// fails (such as a folder longer than the 4096-byte buffer) the path comes back relative.
std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char here[4096];
  if (!getcwd(here, sizeof here)) return path;
  return std::string(here) + "/" + path;
}

// One path as make and Ninja read it back, or empty when it cannot be written.
std::string escaped(const std::string& path) {
  std::string out;
  // Counts the run of backslashes just before the current character; any other character resets
  // it.
  size_t backslashes = 0;
  for (char c : path) {
    if (c == '\n' || c == '\r' || c == '\t') return "";
    if (c == ' ' || c == '#') {
      out.append(backslashes, '\\');  // so that those before it stay backslashes
      out += '\\';
    } else if (c == '$') {
      // The '$' is written twice, so "$HOME" becomes "$$HOME".
      out += '$';
    }
    backslashes = c == '\\' ? backslashes + 1 : 0;
    out += c;
  }
  return out;
}

}  // namespace

std::vector<std::string> buildInputs(const Manifest& manifest, const std::string& stub) {
  std::vector<std::string> inputs{manifest.path};
  for (const ManifestFile& f : manifest.files)
    if (!f.source.empty()) inputs.push_back(f.source);
  for (const TableFile& f : manifest.tableFiles) inputs.push_back(f.source);
  for (const ManifestArtwork& a : manifest.artwork)
    if (!a.source.empty()) inputs.push_back(a.source);
  inputs.push_back(stub);
  return inputs;
}

std::string depfileText(const std::string& output, const std::vector<std::string>& inputs) {
  std::string text = escaped(absolute(output));
  // One path that cannot be written empties the whole text, and stageDepfile then refuses the
  // build.
  if (text.empty()) return "";
  text += ":";
  for (const std::string& input : inputs) {
    std::string path = escaped(absolute(input));
    if (path.empty()) return "";
    // Each input goes on its own continuation line after a backslash and a line break.
    text += " \\\n  " + path;
  }
  return text + "\n";
}

namespace {
// The token of the staged DEPFILE.part from notePartial, or -1 when nothing is staged.
int stagedToken = -1;
}

std::string stageDepfile(const std::string& depfile, const std::string& output,
                         const std::vector<std::string>& inputs) {
  std::string text = depfileText(output, inputs);
  if (text.empty()) return "a path of the build holds a line break or a tab, which a depfile cannot carry";
  const std::string part = depfile + ".part";
  // Noted before the file is opened, so a signal arriving while it is written still removes it.
  stagedToken = notePartial(part);
  FILE* f = fopen(part.c_str(), "wb");
  if (!f) {
    // Nothing was created on disk here, so only the note is forgotten.
    forgetPartial(stagedToken);
    return "cannot write the depfile " + depfile;
  }
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  if (fclose(f) != 0 || !ok) {
    // The partial may exist half-written, so it is unlinked as well as forgotten.
    dropDepfile(depfile);
    return "cannot write the depfile " + depfile;
  }
  return "";
}

std::string finishDepfile(const std::string& depfile) {
  const std::string part = depfile + ".part";
  // On POSIX, rename replaces an existing depfile in one step, so a reader never sees half a file.
  if (rename(part.c_str(), depfile.c_str()) != 0) {
    dropDepfile(depfile);
    return "cannot write the depfile " + depfile;
  }
  // Forgotten only after the rename, so the signal handler never removes the finished depfile.
  forgetPartial(stagedToken);
  stagedToken = -1;
  return "";
}

void dropDepfile(const std::string& depfile) {
  // The result of unlink is ignored, so dropping when no partial exists does nothing on disk.
  unlink((depfile + ".part").c_str());
  forgetPartial(stagedToken);
  stagedToken = -1;
}

}  // namespace mksetup
