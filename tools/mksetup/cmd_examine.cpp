// mksetup list INSTALLER, mksetup verify INSTALLER
#include <cstdio>
#include <cstring>

#include "tools/mksetup/commands.h"
#include "tools/mksetup/support.h"
#include "tools/mksetup/verify.h"

using namespace mksetup;

namespace {

// Renders a fixed-size record field through configText into a 600-byte buffer, passing the field's
// full array size.
std::string field(const char* text, size_t size) {
  char out[600];
  configText(text, uint32_t(size), out, sizeof out);
  return out;
}

// A COLORREF keeps red in its low byte, then green, then blue, so 0x00FF8000 prints as "#0080FF".
std::string colour(uint32_t colorref) {
  char text[16];
  snprintf(text, sizeof text, "#%02X%02X%02X", colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
  return text;
}

void printRecord(const ConfigRecord& r) {
// Each field is printed in quotes, so leading and trailing spaces stay visible.
#define SHOW(label, f) printf("  %-20s %s\n", label, ("\"" + field(r.f, sizeof r.f) + "\"").c_str())
  printf("\nrecord (at offset %u of MAIN):\n", r.configOffset);
  SHOW("productName", productName);
  SHOW("productVersion", productVersion);
  SHOW("titleLine1", titleLine1);
  SHOW("titleLine2", titleLine2);
  SHOW("titleLine3", titleLine3);
  SHOW("installFolder", installFolder);
  SHOW("menuSubfolder", menuSubfolder);
  SHOW("closeWindowClass", closeWindowClass);
  SHOW("samplesText", samplesText);
  SHOW("startupArgs", startupArgs);
  SHOW("uninstallLinkFormat", uninstallLinkFormat);
  SHOW("progressCaption", progressCaptionFormat);
#undef SHOW
  printf("  %-20s %s\n", "backgroundColor", colour(r.backgroundColor).c_str());
  printf("  %-20s %s\n", "gradientColor", colour(r.gradientColor).c_str());
  printf("  %-20s %d\n", "progressTotal", r.progressTotal);
  printf("  %-20s %d\n", "fileCount", r.fileCount);
  // Files are listed up to configFileCount; index 0 is labelled the uninstaller and indexes 4 and
  // up as in Samples.
  for (int i = 0; i < configFileCount(&r); ++i)
    printf("    %d  %s%s\n", i, recordFileName(r, i).c_str(),
           i == 0 ? "  (uninstaller)" : i >= 4 ? "  (in Samples)" : "");
}

// No options are accepted, and exactly one positional argument is needed. On failure, status gets
// the usage exit code and the message is the parser's error or a default.
bool oneInstaller(int argc, char** argv, const char* usage, std::string& path, int& status) {
  Arguments args;
  std::string error;
  if (!parseArguments(argc, argv, {}, {}, args, error) || args.positional.size() != 1) {
    status = report(exitUsage, "%s\nusage: %s", error.empty() ? "one installer is needed" : error.c_str(), usage);
    return false;
  }
  path = args.positional[0];
  return true;
}

}  // namespace

int runList(int argc, char** argv) {
  std::string path;
  int status = 0;
  if (!oneInstaller(argc, argv, "mksetup list INSTALLER", path, status)) return status;
  Inspection in = inspectInstaller(path);
  // Without a directory nothing else can be shown; this line relies on problems holding at least
  // one entry in that case.
  if (!in.haveDirectory) return report(exitBadInput, "%s: %s", path.c_str(), in.problems.front().c_str());
  printf("%s: %llu bytes, directory of %d records at %llu\n", path.c_str(),
         (unsigned long long)in.directory.fileSize, in.directory.count,
         (unsigned long long)in.directory.directoryStart);
  // Only a non-zero signature start is reported.
  if (in.directory.signatureStart != 0)
    printf("signed: a certificate table of %u bytes at %u\n", in.directory.signatureSize,
           in.directory.signatureStart);
  printf("\n");
  printf("  #  %-16s %-10s %4s %10s %10s %10s %8s\n", "name", "kind", "mask", "offset", "stored", "extracted",
         "config");
  for (size_t i = 0; i < in.directory.entries.size(); ++i) {
    const ArchiveEntry& e = in.directory.entries[i];
    const char* kind = e.kind == entryStored ? "stored" : e.kind == entryInline ? "inline" : "compressed";
    // A negative configPosition is shown as "-".
    std::string position = e.configPosition >= 0 ? std::to_string(e.configPosition) : "-";
    printf("%3zu  %-16s %-10s 0x%02X %10u %10d %10d %8s\n", i, entryName(e).c_str(), kind, e.maskByte, e.dataOffset,
           e.storedSize, e.extractedSize, position.c_str());
  }
  // The directory and the record are printed even when problems were found; the problems follow on
  // stderr and set the exit status.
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
  int status = 0;
  if (!oneInstaller(argc, argv, "mksetup verify INSTALLER", path, status)) return status;
  Inspection in = inspectInstaller(path);
  // Unlike list, verify prints nothing from the installer once any problem is found.
  if (!in.problems.empty()) {
    for (const std::string& p : in.problems) fprintf(stderr, "%s: damaged: %s\n", path.c_str(), p.c_str());
    return exitBadInput;
  }
  printf("%s: ok (%d entries, %d files, record of %s %s)\n", path.c_str(), in.directory.count,
         in.record.fileCount, field(in.record.productName, sizeof in.record.productName).c_str(),
         field(in.record.productVersion, sizeof in.record.productVersion).c_str());
  for (const std::string& line : in.checked) printf("  %s\n", line.c_str());
  return exitOk;
}
