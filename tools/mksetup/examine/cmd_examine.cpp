// mksetup list [--json] INSTALLER, mksetup verify [--json] INSTALLER
#include <cstdio>
#include <cstring>

#include "tools/mksetup/commands.h"
#include "tools/mksetup/examine/verify.h"
#include "tools/mksetup/output/examine_json.h"
#include "tools/mksetup/output/terminal_text.h"
#include "tools/mksetup/support.h"

using namespace mksetup;

namespace {

// The record's texts and the entries' names come from the file: whatever bytes it
// holds reach the terminal escaped (terminal_text.h).
std::string shown(const std::string& fromTheFile) { return terminalText(fromTheFile, TextBytes::eightBit); }

// Prints the text fields in the order of recordTextFields, then the two colours and the counts,
// then one line per file name. File 0 is marked as the uninstaller, and files from index 4 on are
// marked as going into Samples, which is the folder extract puts them in.
void printRecord(const ConfigRecord& r) {
  printf("\nrecord (at offset %u of MAIN):\n", r.configOffset);
  for (const RecordTextField& f : recordTextFields)
    printf("  %-21s \"%s\"\n", f.name, shown(recordText(r, f)).c_str());
  printf("  %-21s %s\n", "backgroundColor", colourText(r.backgroundColor).c_str());
  printf("  %-21s %s\n", "gradientColor", colourText(r.gradientColor).c_str());
  printf("  %-21s %d\n", "progressTotal", r.progressTotal);
  printf("  %-21s %d\n", "fileCount", r.fileCount);
  for (int i = 0; i < configFileCount(&r); ++i)
    printf("    %d  %s%s\n", i, shown(recordFileName(r, i)).c_str(),
           i == 0 ? "  (uninstaller)" : i >= 4 ? "  (in Samples)" : "");
}

// The installer argument and whether --json was given; false, with the exit status
// of a usage error, when the arguments are wrong.
bool oneInstaller(int argc, char** argv, const char* usage, std::string& path, bool& json, int& status) {
  // Only --json is accepted, as a flag that takes no value. Any other option, or any number of
  // installers other than one, is a usage error. When the parser itself reported nothing, for
  // example when zero or two paths were given, the message is that one installer is needed.
  Arguments args;
  std::string error;
  if (!parseArguments(argc, argv, {}, {"--json"}, args, error) || args.positional.size() != 1) {
    status = report(exitUsage, "%s\nusage: %s", error.empty() ? "one installer is needed" : error.c_str(), usage);
    return false;
  }
  path = args.positional[0];
  json = args.has("--json");
  return true;
}

// The exit status of an inspection: 0 sound, 1 damaged or no installer, 2 when this
// machine kept a check from being made (the file is not called damaged for that).
int statusOf(const Inspection& in) {
  // Damage outweighs an environment gap, so a file that is both damaged and partly uncheckable
  // exits 1, not 2.
  if (!in.problems.empty()) return exitBadInput;
  return in.environment.empty() ? exitOk : exitUsage;
}

// What a person reads when the file is no installer, could not be checked or is
// damaged; returns the exit status.
int reportProblems(const std::string& path, const Inspection& in) {
  const std::string file = terminalText(path);
  // A file that cannot be read as an installer at all gets this one message and status 1; its
  // problems and environment are not reported.
  if (!in.unreadable.empty()) return report(exitBadInput, "%s", terminalText(in.unreadable).c_str());
  // Each problem gets its own line. The status returned by report is ignored here, and statusOf
  // decides the final exit status.
  for (const std::string& p : in.problems) report(exitBadInput, "%s: damaged: %s", file.c_str(), terminalText(p).c_str());
  if (!in.environment.empty())
    report(exitUsage, "%s: could not be checked whole: %s", file.c_str(), terminalText(in.environment).c_str());
  return statusOf(in);
}

}  // namespace

int runList(int argc, char** argv) {
  std::string path;
  bool json = false;
  int status = 0;
  if (!oneInstaller(argc, argv, "mksetup list [--json] INSTALLER", path, json, status)) return status;
  Inspection in = inspectInstaller(path);
  // The JSON document goes to standard output even for a damaged file, with nothing written to
  // standard error; only the exit status tells the outcome.
  if (json) {
    fputs(listJson(path, in).c_str(), stdout);
    return statusOf(in);
  }
  // Without a directory there is nothing to list, so only the problems are printed.
  if (!in.haveDirectory) return reportProblems(path, in);
  printf("%s: %llu bytes, directory of %d records at %llu\n", terminalText(path).c_str(),
         (unsigned long long)in.directory.fileSize, in.directory.count,
         (unsigned long long)in.directory.directoryStart);
  // A signatureStart of zero means the file has no certificate table.
  if (in.directory.signatureStart != 0)
    printf("signed: a certificate table of %u bytes at %u\n", in.directory.signatureSize,
           in.directory.signatureStart);
  printf("\n");
  printf("  #  %-16s %-10s %4s %10s %10s %10s %8s\n", "name", "kind", "mask", "offset", "stored", "extracted",
         "config");
  for (size_t i = 0; i < in.directory.entries.size(); ++i) {
    const ArchiveEntry& e = in.directory.entries[i];
    const char* kind = entryKindName(e);
    // A negative configPosition means the entry has no place in the record, and it is shown as
    // "-".
    std::string position = e.configPosition >= 0 ? std::to_string(e.configPosition) : "-";
    printf("%3zu  %-16s %-10s 0x%02X %10u %10d %10d %8s\n", i, shown(entryName(e)).c_str(), kind, e.maskByte, e.dataOffset,
           e.storedSize, e.extractedSize, position.c_str());
  }
  // The record and the table are printed only when they were decoded, so a damaged installer still
  // lists what could be read before its problems are reported.
  if (in.haveRecord) printRecord(in.record);
  if (in.haveTable) {
    const FileTableHeader& h = in.table.header;
    printf("\nfile table: %u files, %u folders, %llu bytes (%u in FDATA)\n", h.fileCount, h.folderCount,
           (unsigned long long)h.totalBytes, h.dataBytes);
    for (const auto& text : in.table.texts)
      printf("  %-21s \"%s\"\n", text.first.c_str(), terminalText(text.second).c_str());
    printf("  %-7s %10s %10s  %s\n", "method", "size", "stored", "path");
    for (const FileTableRecord& r : in.table.records) {
      // Folders have no size, so they show dashes, and their path ends in a backslash.
      if (r.kind == fileKindFolder) {
        printf("  %-7s %10s %10s  %s\\\n", "folder", "-", "-", terminalText(r.path).c_str());
        continue;
      }
      printf("  %-7s %10u %10u  %s\n", tableMethodName(r.method), r.size, r.storedSize, terminalText(r.path).c_str());
    }
  }
  // Flushing first keeps the listing ahead of the error messages when standard output and standard
  // error go to the same terminal or file.
  fflush(stdout);
  if (!in.problems.empty() || !in.environment.empty()) {
    fprintf(stderr, "\n");
    return reportProblems(path, in);
  }
  return exitOk;
}

int runVerify(int argc, char** argv) {
  std::string path;
  bool json = false;
  int status = 0;
  if (!oneInstaller(argc, argv, "mksetup verify [--json] INSTALLER", path, json, status)) return status;
  Inspection in = inspectInstaller(path);
  if (json) {
    fputs(verifyJson(path, in).c_str(), stdout);
    return statusOf(in);
  }
  if (!in.problems.empty() || !in.environment.empty()) return reportProblems(path, in);
  // With a file table, the count is the table's files plus one, because the record then names only
  // the uninstaller. Without a table, the record's fileCount is used.
  printf("%s: ok (%d entries, %d files, record of %s %s)\n", terminalText(path).c_str(), in.directory.count,
         in.haveTable ? int(in.table.header.fileCount) + 1 : in.record.fileCount, shown(fieldText(in.record.productName)).c_str(),
         shown(fieldText(in.record.productVersion)).c_str());
  // Each line in in.checked describes one check that passed.
  for (const std::string& line : in.checked) printf("  %s\n", terminalText(line).c_str());
  return exitOk;
}
