// Expands the [Files] lines of products beyond the directory's limits into the
// files and folders to install. Host only and not yet called by `build`: today's
// flat lines keep their meaning there.
//
//   bin\=dist/bin/          the folder dist/bin and everything in it, under bin\ (created)
//   \=dist/                 everything in dist, straight into the installation folder
//   docs\guide.txt=src/guide.txt   one file, into a sub-folder
//   docs\=src/guide.txt     the same: a destination ending in '\' keeps the file's name
//
// A source ending in '/' must be a folder; any other source must be a regular file.
// Folders are walked depth first, each folder before what it holds and the names of
// one folder in byte order, so one tree always gives one order. Empty files are
// kept, and every folder met is listed, so empty folders are created too. Names
// keep their case; they must be UTF-8 and valid installed paths
// (archive/path_text.h), or the line is refused.
//
// Symbolic links and special files (devices, pipes, sockets) are refused, wherever
// they are met, naming the line and the path: following a link could copy a tree
// twice or something from outside the product, and a special file has no bytes to
// carry. Exclude patterns ('*' any run of characters, '?' one; ASCII case ignored)
// are matched against each name met in a walk and against its path below the
// walked folder ('/' between components); an excluded folder is skipped whole.
//
// Two sources that land on one path as Windows compares names, or a file where
// another line needs a folder, are refused naming both lines. A folder reached by
// several lines is one folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mksetup {

struct FileLine {
  int line = 0;
  std::string destination;  // the key: a '\'-separated path, or "\" for the root
  std::string source;       // the value, relative to base (or absolute)
};

struct TreeEntry {
  std::string path;  // installed path, '\'-separated, UTF-8
  std::filesystem::path source;
  bool folder = false;
  uint64_t size = 0;
  int line = 0;      // the manifest line it came from
};

struct FileTree {
  std::vector<TreeEntry> entries;     // folders before their contents, in line order
  std::vector<std::string> problems;  // each begins with "line N"; empty when good
};

FileTree expandFileLines(const std::vector<FileLine>& lines, const std::vector<std::string>& excludes,
                         const std::filesystem::path& base);

// Whether name matches pattern ('*', '?', ASCII case ignored).
bool matchesPattern(const std::string& pattern, const std::string& name);

}  // namespace mksetup
