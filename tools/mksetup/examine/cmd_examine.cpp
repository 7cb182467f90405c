// mksetup list [--json] INSTALLER, mksetup verify [--json] INSTALLER
#include <cstdio>
#include <cstring>

#include "tools/mksetup/commands.h"
#include "tools/mksetup/examine/verify.h"
#include "tools/mksetup/output/examine_json.h"
#include "tools/mksetup/support.h"

using namespace mksetup;

namespace {

void printRecord(const ConfigRecord& r) {
  printf("\nrecord (at offset %u of MAIN):\n", r.configOffset);
  for (const RecordTextField& f : recordTextFields)
    printf("  %-21s \"%s\"\n", f.name, recordText(r, f).c_str());
  printf("  %-21s %s\n", "backgroundColor", colourText(r.backgroundColor).c_str());
  printf("  %-21s %s\n", "gradientColor", colourText(r.gradientColor).c_str());
  printf("  %-21s %d\n", "progressTotal", r.progressTotal);
  printf("  %-21s %d\n", "fileCount", r.fileCount);
  for (int i = 0; i < configFileCount(&r); ++i)
    printf("    %d  %s%s\n", i, recordFileName(r, i).c_str(),
           i == 0 ? "  (uninstaller)" : i >= 4 ? "  (in Samples)" : "");
}

// The installer argument and whether --json was given; false, with the exit status
// of a usage error, when the arguments are wrong.
bool oneInstaller(int argc, char** argv, const char* usage, std::string& path, bool& json, int& status) {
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

}  // namespace

int runList(int argc, char** argv) {
  std::string path;
  bool json = false;
  int status = 0;
  if (!oneInstaller(argc, argv, "mksetup list [--json] INSTALLER", path, json, status)) return status;
  Inspection in = inspectInstaller(path);
  if (json) {
    fputs(listJson(path, in).c_str(), stdout);
    return in.problems.empty() ? exitOk : exitBadInput;
  }
  if (!in.haveDirectory) return report(exitBadInput, "%s: %s", path.c_str(), in.problems.front().c_str());
  printf("%s: %llu bytes, directory of %d records at %llu\n", path.c_str(),
         (unsigned long long)in.directory.fileSize, in.directory.count,
         (unsigned long long)in.directory.directoryStart);
  if (in.directory.signatureStart != 0)
    printf("signed: a certificate table of %u bytes at %u\n", in.directory.signatureSize,
           in.directory.signatureStart);
  printf("\n");
  printf("  #  %-16s %-10s %4s %10s %10s %10s %8s\n", "name", "kind", "mask", "offset", "stored", "extracted",
         "config");
  for (size_t i = 0; i < in.directory.entries.size(); ++i) {
    const ArchiveEntry& e = in.directory.entries[i];
    const char* kind = entryKindName(e);
    std::string position = e.configPosition >= 0 ? std::to_string(e.configPosition) : "-";
    printf("%3zu  %-16s %-10s 0x%02X %10u %10d %10d %8s\n", i, entryName(e).c_str(), kind, e.maskByte, e.dataOffset,
           e.storedSize, e.extractedSize, position.c_str());
  }
  if (in.haveRecord) printRecord(in.record);
  if (!in.problems.empty()) {
    fprintf(stderr, "\n");
    for (const std::string& p : in.problems) fprintf(stderr, "damaged: %s\n", p.c_str());
    return exitBadInput;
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
    return in.problems.empty() ? exitOk : exitBadInput;
  }
  if (!in.problems.empty()) {
    for (const std::string& p : in.problems) fprintf(stderr, "%s: damaged: %s\n", path.c_str(), p.c_str());
    return exitBadInput;
  }
  printf("%s: ok (%d entries, %d files, record of %s %s)\n", path.c_str(), in.directory.count,
         in.record.fileCount, fieldText(in.record.productName).c_str(),
         fieldText(in.record.productVersion).c_str());
  for (const std::string& line : in.checked) printf("  %s\n", line.c_str());
  return exitOk;
}
