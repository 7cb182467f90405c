/*
 * Expands the manifest's file lines into a flat list of installed entries, with each folder before
 * what it holds, gathering problems rather than stopping. Expander carries the exclude patterns,
 * the tree being built and a claims map keyed by pathKey. Through that map, two sources that land
 * on one Windows name are reported, and a folder reached by several lines is recorded once. expand
 * resolves one line against base as a single file, or as a folder walked recursively in sorted
 * order. The walk skips excluded names and refuses links and special files. Claims last across all
 * lines of one expandFileLines call.
 */
#include "tools/mksetup/builder/file_tree.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "archive/path_text.h"
#include "tools/mksetup/builder/file_table_writer.h"

namespace fs = std::filesystem;

namespace mksetup {

namespace {

// Only ASCII letters fold, so other bytes, such as those of UTF-8 letters, must match exactly.
char lowerAscii(char c) { return (char)(c >= 'A' && c <= 'Z' ? c + 0x20 : c); }

bool matchFrom(const std::string& pattern, size_t p, const std::string& name, size_t n) {
  while (p < pattern.size()) {
    if (pattern[p] == '*') {
      for (size_t rest = n; rest <= name.size(); ++rest)
        if (matchFrom(pattern, p + 1, name, rest)) return true;
      return false;
    }
    if (n == name.size()) return false;
    if (pattern[p] != '?' && lowerAscii(pattern[p]) != lowerAscii(name[n])) return false;
    ++p, ++n;
  }
  // The pattern is used up; it matches only if the name is too.
  return n == name.size();
}

struct Expander {
  const std::vector<std::string>& excludes;
  FileTree tree;
  // Every installed path so far, as Windows compares it: its entry, or the index of
  // the first entry that needed it as a folder.
  struct Claim {
    size_t entry;
    bool folder;
  };
  std::map<std::u16string, Claim> claims;

  std::string where(int line) { return "line " + std::to_string(line); }

  bool excluded(const std::string& name, const std::string& relative) {
    for (const std::string& pattern : excludes)
      if (matchesPattern(pattern, name) || matchesPattern(pattern, relative)) return true;
    return false;
  }

  // Claims path (and, as folders, each folder above it) for a new entry.
  void add(const FileLine& line, const std::string& path, const fs::path& source, bool folder, uint64_t size) {
    // Clamped to one past the limit so the cast cannot wrap, even for a path longer than
    // UINT32_MAX bytes.
    PathProblem problem = pathCheck(path.data(), (uint32_t)std::min<size_t>(path.size(), pathMaxBytes + 1));
    if (problem != pathOk) {
      tree.problems.push_back(where(line.line) + ": " + pathProblemText(problem) + ": " + path + " (from " +
                              source.string() + ")");
      return;
    }
    // The folders above it first, so that each folder comes before what it holds.
    for (size_t cut = path.find('\\'); cut != std::string::npos; cut = path.find('\\', cut + 1))
      if (!claim(line, path.substr(0, cut), source, true, 0)) return;
    claim(line, path, source, folder, size);
  }

  bool claim(const FileLine& line, const std::string& path, const fs::path& source, bool folder, uint64_t size) {
    std::u16string key = pathKey(path);
    auto found = claims.find(key);
    if (found != claims.end()) {
      // For a folder the message names the line of the first entry that needed it.
      const TreeEntry& other = tree.entries[found->second.entry];
      // Only folder meeting folder is accepted; a file meeting anything, even the same file from
      // two lines, is a conflict.
      if (folder && found->second.folder) return true;  // one folder, reached twice
      tree.problems.push_back(where(other.line) + " and " + where(line.line) + " both install " + path +
                              " (" + other.source.string() + " and " + source.string() + ")");
      return false;
    }
    // The index taken before the push is the new entry's own index.
    claims.emplace(key, Claim{tree.entries.size(), folder});
    tree.entries.push_back(TreeEntry{path, source, folder, size, line.line});
    return true;
  }

  // Refuses links and special files; true for a regular file or a folder.
  bool plain(const FileLine& line, const fs::path& source, fs::file_status status) {
    // The status comes from symlink_status, so the link itself is seen and never followed.
    if (fs::is_symlink(status)) {
      tree.problems.push_back(where(line.line) + ": " + source.string() +
                              " is a symbolic link; links are not followed, copy what it names instead");
      return false;
    }
    if (!fs::is_regular_file(status) && !fs::is_directory(status)) {
      tree.problems.push_back(where(line.line) + ": " + source.string() +
                              (fs::exists(status) ? " is not a regular file or folder" : " does not exist"));
      return false;
    }
    return true;
  }

  void walk(const FileLine& line, const fs::path& folder, const std::string& prefix, const std::string& relative) {
    std::error_code error;
    std::vector<fs::path> children;
    // Iteration stops at the first error; the children read so far are dropped and the folder is
    // reported.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
      children.push_back(it->path());
    if (error) {
      tree.problems.push_back(where(line.line) + ": cannot read the folder " + folder.string() + ": " +
                              error.message());
      return;
    }
    // Sorted so that entry order, and with it the output, does not hang on the order the system
    // lists a folder in.
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children) {
      std::string name = child.filename().string();
      std::string below = relative.empty() ? name : relative + "/" + name;
      if (excluded(name, below)) continue;
      fs::file_status status = fs::symlink_status(child, error);
      if (!plain(line, child, status)) continue;
      // A '\' in a POSIX name would read as a separator in the installed path.
      if (name.find('\\') != std::string::npos) {
        tree.problems.push_back(where(line.line) + ": " + child.string() + " has a '\\' in its name");
        continue;
      }
      std::string path = prefix.empty() ? name : prefix + "\\" + name;
      if (fs::is_directory(status)) {
        add(line, path, child, true, 0);
        // Recursing after the folder is added keeps it before its contents; below carries '/' for
        // matching, path carries '\' for installing.
        walk(line, child, path, below);
      } else {
        add(line, path, child, false, fs::file_size(child, error));
      }
    }
  }

  void expand(const FileLine& line, const fs::path& base) {
    std::string destination = line.destination;
    // A destination ending in '\' means into that folder; the '\' is taken off, and "\" alone
    // leaves the root.
    bool intoFolder = !destination.empty() && destination.back() == '\\';
    if (intoFolder) destination.pop_back();
    std::string source = line.source;
    bool sourceFolder = !source.empty() && source.back() == '/';
    while (!source.empty() && source.back() == '/') source.pop_back();
    if (source.empty()) {  // "/" alone would be the whole disk
      tree.problems.push_back(where(line.line) + ": no source folder or file");
      return;
    }
    fs::path path = base / source;
    std::error_code error;
    fs::file_status status = fs::symlink_status(path, error);
    if (!plain(line, path, status)) return;
    if (sourceFolder) {
      if (!fs::is_directory(status)) {
        tree.problems.push_back(where(line.line) + ": " + path.string() + " is not a folder (a source ending in '/' must be)");
        return;
      }
      if (!intoFolder) {
        tree.problems.push_back(where(line.line) + ": a folder source needs a destination ending in '\\', such as bin\\");
        return;
      }
      // With an empty destination the folder's contents go to the root, and no folder entry is
      // made for it.
      if (!destination.empty()) add(line, destination, path, true, 0);
      walk(line, path, destination, "");
      return;
    }
    if (!fs::is_regular_file(status)) {
      tree.problems.push_back(where(line.line) + ": " + path.string() + " is a folder; end the source with '/' to copy it");
      return;
    }
    // Into a folder, the file keeps its name: "bin\" with source "dist/app.exe" gives
    // "bin\app.exe", and "\" gives "app.exe".
    if (intoFolder) destination = destination.empty() ? path.filename().string() : destination + "\\" + path.filename().string();
    add(line, destination, path, false, fs::file_size(path, error));
  }
};

}  // namespace

// The whole name must match from its first byte, not just a part of it.
bool matchesPattern(const std::string& pattern, const std::string& name) { return matchFrom(pattern, 0, name, 0); }

FileTree expandFileLines(const std::vector<FileLine>& lines, const std::vector<std::string>& excludes,
                         const fs::path& base) {
  // A fresh Expander per call, so claims never carry over from another call.
  Expander expander{excludes, {}, {}};
  for (const FileLine& line : lines) expander.expand(line, base);
  return std::move(expander.tree);
}

}  // namespace mksetup
