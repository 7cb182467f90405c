#include "tools/mksetup/examine/extract.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "archive/archive.h"
#include "archive/signed_file.h"
#include "codec/codec.h"
#include "tools/artgen/artwork.h"
#include "tools/mksetup/builder/build_output.h"
#include "tools/mksetup/examine/installer_file.h"
#include "tools/mksetup/examine/verify.h"
#include "tools/mksetup/output/terminal_text.h"

namespace mksetup {

namespace {

std::string reason(int error) { return error ? std::string(": ") + strerror(error) : std::string(); }

// The archive module replaces an existing file unless this says no: every part file
// is created exclusively, so that nothing already there is written through.
int refuseExisting(const char*) { return 0; }

enum Folder { top, samples, entriesFolder, folderCount };
const char* const folderNames[folderCount] = {"", "Samples", "entries"};

struct Planned {
  Folder folder;
  std::string name, installerName;
  int fileIndex;               // -1 for an entry of --all
  const ArchiveEntry* entry;   // for an entry of --all
  std::string part;            // its complete bytes, before the move into place
};

// What one run made, undone unless it completes: the private folder and its files,
// the sub-folders and the output folder when this run made them.
struct Output {
  std::string folder;
  bool madeFolder = false;
  int fds[folderCount] = {-1, -1, -1};
  bool madeSub[folderCount] = {};
  int folderTokens[folderCount] = {-1, -1, -1};  // made here: a signal removes them too
  std::string staging;
  int stagingToken = -1;
  std::vector<std::pair<std::string, int>> parts;  // path, partial token
  bool done = false;

  ~Output() {
    for (auto& p : parts) {
      unlink(p.first.c_str());
      forgetPartial(p.second);
    }
    if (!staging.empty()) rmdir(staging.c_str());
    forgetPartial(stagingToken);
    for (int f = folderCount - 1; f >= 0; --f) {
      if (!done && f != top && madeSub[f] && fds[top] >= 0) unlinkat(fds[top], folderNames[f], AT_REMOVEDIR);
      if (fds[f] >= 0) close(fds[f]);
      forgetPartial(folderTokens[f]);
    }
    if (!done && madeFolder) rmdir(folder.c_str());
  }
};

std::string joined(const std::string& folder, Folder f, const std::string& name) {
  return folder + "/" + (f == top ? "" : std::string(folderNames[f]) + "/") + name;
}

// Opens (making it when asked and absent) a sub-folder of the output as a folder,
// never through a link.
void openSubFolder(Output& out, Folder f) {
  if (out.fds[f] >= 0) return;
  const std::string shown = out.folder + "/" + folderNames[f];
  if (mkdirat(out.fds[top], folderNames[f], 0755) == 0) {
    out.madeSub[f] = true;
    out.folderTokens[f] = notePartial(shown, true);
  } else if (errno != EEXIST) throw ExtractError("cannot create folder " + shown + reason(errno));
  out.fds[f] = openat(out.fds[top], folderNames[f], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (out.fds[f] < 0) {
    if (errno == ELOOP || errno == ENOTDIR)
      throw ExtractError(shown + " is a symbolic link or no folder; extract writes through no link, so remove it "
                         "or give another folder with -o", true);
    throw ExtractError("cannot open folder " + shown + reason(errno));
  }
}

// Moves a complete part file to its name: a rename that refuses a name that is
// there (where the file system cannot, a hard link and an unlink do the same), or,
// with force, replaces the file or link of that name itself, never what a link
// points to.
void moveIntoPlace(int stagingFd, const std::string& partName, int folderFd, const std::string& name, bool force,
                   const std::string& shown) {
  if (renameat2(stagingFd, partName.c_str(), folderFd, name.c_str(), force ? 0 : RENAME_NOREPLACE) == 0) return;
  int error = errno;
  if (!force && error == EINVAL) {
    if (linkat(stagingFd, partName.c_str(), folderFd, name.c_str(), 0) == 0) {
      unlinkat(stagingFd, partName.c_str(), 0);
      return;
    }
    error = errno;
  }
  if (error == EEXIST)
    throw ExtractError(shown + " appeared while extracting; it was left as it is (--force replaces it)", true);
  throw ExtractError("cannot write " + shown + reason(error));
}

}  // namespace

std::string defaultExtractFolder(const ConfigRecord& record) {
  std::string name = fieldText(record.productName);
  const std::string version = fieldText(record.productVersion);
  if (!version.empty()) name += "-" + version;
  for (char& c : name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '_' || c == '+' || c == '-';
    if (!plain) c = '_';
  }
  size_t start = name.find_first_not_of(".-");
  name = start == std::string::npos ? "" : name.substr(start);
  return name.empty() ? "installer" : name;
}

std::string localName(const std::string& installerName) {
  const std::string& n = installerName;
  bool control = false;
  for (unsigned char c : n) control = control || c < 0x20 || c == 0x7F;
  if (n.empty() || n == "." || n == ".." || n.find_first_of("/\\") != std::string::npos || control)
    throw ExtractError("the installer names a file '" + terminalText(n, TextBytes::eightBit) +
                       "', which is no plain file name; nothing was written");
  return n[0] == '.' ? "_" + n : n;
}

std::vector<ExtractedFile> extractInstaller(const std::string& path, const std::string& folderArg,
                                            const ExtractOptions& options) {
  Inspection in = inspectInstaller(path);
  if (!in.unreadable.empty()) throw ExtractError(in.unreadable);
  if (!in.problems.empty())
    throw ExtractError(path + " is damaged (" + in.problems.front() + "); run mksetup verify for details");
  if (!in.environment.empty()) throw ExtractError("cannot check " + path + " whole: " + in.environment, true);

  // Every name is settled before anything is made.
  std::vector<Planned> plan;
  // With the file table the record names the uninstaller alone; the table's tree
  // is written below, its top-level names checked here first.
  std::vector<std::string> treeTop;
  if (in.haveTable)
    for (const FileTableRecord& r : in.table.records) {
      std::string first(r.path, strcspn(r.path, "\\"));
      if (std::find(treeTop.begin(), treeTop.end(), first) == treeTop.end()) treeTop.push_back(first);
    }
  for (int i = 0; i < in.record.fileCount; ++i) {
    std::string name = recordFileName(in.record, i);
    plan.push_back({i >= 4 ? samples : top, localName(name), name, i, nullptr, ""});
  }
  if (options.allEntries)
    for (const ArchiveEntry& e : in.directory.entries)
      plan.push_back({entriesFolder, localName(entryName(e)), entryName(e), -1, &e, ""});
  for (size_t a = 0; a < plan.size(); ++a)
    for (size_t b = a + 1; b < plan.size(); ++b)
      if (plan[a].folder == plan[b].folder && plan[a].name == plan[b].name)
        throw ExtractError("the installer names two files '" + terminalText(plan[b].name, TextBytes::eightBit) +
                           "' in one folder; nothing was written");

  Output out;
  const bool byDefault = folderArg.empty();
  out.folder = byDefault ? defaultExtractFolder(in.record) : folderArg;
  if (mkdir(out.folder.c_str(), 0755) == 0) {
    out.madeFolder = true;
    out.folderTokens[top] = notePartial(out.folder, true);
  } else if (errno != EEXIST) {
    throw ExtractError("cannot create folder " + out.folder + reason(errno));
  } else if (byDefault && !options.force) {
    throw ExtractError(out.folder + " is there already; extract writes into a new folder (give another with -o, "
                       "or --force to write into this one)", true);
  }
  // The folder named on the command line may be reached through a link, as the
  // user wrote it; the default one and everything inside may not.
  out.fds[top] = open(out.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (byDefault ? O_NOFOLLOW : 0));
  if (out.fds[top] < 0) {
    if (errno == ELOOP || errno == ENOTDIR)
      throw ExtractError(out.folder + " is a symbolic link or no folder; extract writes through no link", true);
    throw ExtractError("cannot open folder " + out.folder + reason(errno));
  }
  for (const Planned& p : plan) openSubFolder(out, p.folder);
  for (const Planned& p : plan) {
    struct stat st;
    if (fstatat(out.fds[p.folder], p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string shown = joined(out.folder, p.folder, p.name);
    if (S_ISDIR(st.st_mode)) throw ExtractError(shown + " is a folder; nothing was written", true);
    if (!options.force)
      throw ExtractError(shown + " is there already; nothing was written (--force replaces it, a link by a file, "
                         "never what a link points to)", true);
  }
  for (const std::string& name : treeTop) {
    struct stat st;
    if (fstatat(out.fds[top], name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string shown = out.folder + "/" + name;
    if (S_ISDIR(st.st_mode) || !options.force)
      throw ExtractError(shown + " is there already; nothing was written (the installer's tree is written into "
                         "folders of its own: give another folder with -o)", true);
  }

  out.staging = makePartialFolder(out.folder + "/.mksetup-extract-XXXXXX", &out.stagingToken);
  if (out.staging.empty()) throw ExtractError("cannot create a folder in " + out.folder + reason(errno));
  for (size_t k = 0; k < plan.size(); ++k) {
    plan[k].part = out.staging + "/" + std::to_string(k);
    out.parts.push_back({plan[k].part, notePartial(plan[k].part)});
  }

  archiveReset();
  codecReset();
  struct Close {
    ~Close() {
      archiveReset();
      codecReset();
    }
  } close;
  HANDLE input = archiveOpen(path.c_str());
  if (input == INVALID_HANDLE_VALUE) throw ExtractError("cannot open " + path + " as an installer" + reason(errno));
  for (Planned& p : plan) {
    const std::string shown = joined(out.folder, p.folder, p.name);
    const char* part = p.part.c_str();
    errno = 0;
    int ok = 1;
    std::string problem;
    if (p.fileIndex == 0) {
      onOverwrite = refuseExisting;
      HANDLE output = archiveCreate(part);
      ok = output != INVALID_HANDLE_VALUE && archiveCopyEntry("MAIN", 0);
      for (const art::ArtworkInfo& a : art::artworkInfo) ok = ok && archiveCopyEntry(a.name, 0);
      int error = errno;
      if (output != INVALID_HANDLE_VALUE) archiveClose(output);
      // Its directory must have gone to the file whole (a disk that fills up just
      // then leaves a file that is no archive); then, as the installer makes it:
      // without the installer's signature entry, with the checksum of its own
      // bytes, written inside the copied image only.
      if (ok && !archiveOutputWritten()) ok = 0, error = errno;
      if (ok && !sealProgramFile(part, uint32_t(archiveEntryStoredSize("MAIN")))) ok = 0, error = errno;
      if (!ok) problem = "cannot write " + shown + reason(error);
    } else if (p.fileIndex > 0) {
      onOverwrite = refuseExisting;
      ok = archiveExtract(("File" + std::to_string(p.fileIndex)).c_str(), part);
      if (!ok) problem = "cannot write " + shown + reason(errno);
    } else {
      problem = expandEntry(path, *p.entry, part);
      if (!problem.empty()) problem = "entry " + terminalText(p.installerName, TextBytes::eightBit) + ": " + problem;
    }
    onOverwrite = nullptr;
    if (!problem.empty()) throw ExtractError(problem + "; nothing was written");
  }
  archiveClose(input);
  // The table's tree, whole, inside the private folder first.
  const std::string tree = out.staging + "/tree";
  struct RemoveTree {
    std::string path;
    ~RemoveTree() {
      std::error_code ignored;
      if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
  } removeTree{in.haveTable ? tree : ""};
  if (in.haveTable) {
    if (mkdir(tree.c_str(), 0700) != 0) throw ExtractError("cannot create folder " + tree + reason(errno));
    bool environment = false;
    std::string problem = checkTableFiles(path, in.directory, in.tableAt, in.table, tree, &environment);
    if (!problem.empty()) throw ExtractError(problem + "; nothing was written", false);
  }

  // Every file is complete: now into place.
  int stagingFd = open(out.staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (stagingFd < 0) throw ExtractError("cannot open " + out.staging + reason(errno));
  std::vector<ExtractedFile> written;
  try {
    for (const Planned& p : plan) {
      const std::string shown = joined(out.folder, p.folder, p.name);
      moveIntoPlace(stagingFd, p.part.substr(out.staging.size() + 1), out.fds[p.folder], p.name, options.force,
                    shown);
      out.done = true;  // what is in place stays, and so its folders
      written.push_back({shown, p.name == p.installerName ? "" : p.installerName});
    }
    if (in.haveTable) {
      int treeFd = open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (treeFd < 0) throw ExtractError("cannot open " + tree + reason(errno));
      try {
        for (const std::string& name : treeTop)
          moveIntoPlace(treeFd, name, out.fds[top], name, false, out.folder + "/" + name);
      } catch (...) {
        ::close(treeFd);
        throw;
      }
      ::close(treeFd);
      for (const FileTableRecord& r : in.table.records) {
        std::string local(r.path);
        for (char& c : local)
          if (c == '\\') c = '/';
        if (r.kind == fileKindFile) written.push_back({out.folder + "/" + local, ""});
      }
    }
  } catch (...) {
    ::close(stagingFd);
    throw;
  }
  ::close(stagingFd);
  out.done = true;
  return written;
}

std::vector<std::string> extractInstaller(const std::string& path, const std::string& folder, bool allEntries) {
  ExtractOptions options;
  options.allEntries = allEntries;
  std::vector<std::string> paths;
  for (const ExtractedFile& f : extractInstaller(path, folder, options)) paths.push_back(f.path);
  return paths;
}

}  // namespace mksetup
