#include "tools/mksetup/publish/winget_manifest.h"

#include "startup/exit_codes.h"

namespace mksetup {

const char wingetManifestVersion[] = "1.6.0";
const char wingetDefaultLocale[] = "en-US";

// What the setup program takes: /S shows nothing, /SILENT only the progress window;
// the folder and the log are quoted since winget's paths may hold blanks.
const WingetSwitch wingetSwitches[] = {
    {"Silent", "/S"},
    {"SilentWithProgress", "/SILENT"},
    {"InstallLocation", "/DIR=\"<INSTALLPATH>\""},
    {"Log", "/LOG=\"<LOGPATH>\""},
};
const int wingetSwitchCount = int(sizeof wingetSwitches / sizeof wingetSwitches[0]);

// winget words these for its user and, for installInProgress, tries again later.
// exitFatal has no response of its own: winget reports any unknown code as the
// installer's failure with the number, which is what the log then explains.
// exitNotInstalled is the uninstaller's alone. Success needs no entry: 0 is
// winget's own success code, and the schema allows no 0 in InstallerSuccessCodes,
// which therefore is not written (the program has no other success code).
const WingetReturnCode wingetReturnCodes[] = {
    {exitCancelled, "cancelledByUser"},
    {exitAlreadyRunning, "installInProgress"},
    {exitDiskFull, "diskFull"},
    {exitProgramInUse, "packageInUse"},
    {exitBadOption, "invalidParameter"},
    // Not elevated where it must be: a policy (User Account Control refused or
    // unavailable) keeps it from running as it has to.
    {exitNeedsElevation, "blockedByPolicy"},
};
const int wingetReturnCodeCount = int(sizeof wingetReturnCodes / sizeof wingetReturnCodes[0]);

namespace {

// Characters that no part of an identifier or a version may hold: those Windows
// file names refuse (winget makes folders of both) and the control characters.
bool forbiddenInName(unsigned char c) {
  return c < 0x20 || c == 0x7F || std::string("\\/:*?\"<>|").find(char(c)) != std::string::npos;
}

void line(std::string& out, const std::string& indent, const char* key, const std::string& value) {
  out += indent + key + ": " + yamlQuoted(value) + "\n";
}

std::string header(const char* type, const std::string& tool) {
  return "# Written by " + tool + "; see winget's manifest documentation for the fields.\n" +
         "# yaml-language-server: $schema=https://aka.ms/winget-manifest." + type + "." +
         wingetManifestVersion + ".schema.json\n\n";
}

void footer(std::string& out, const char* type) {
  out += std::string("ManifestType: ") + type + "\n";
  out += std::string("ManifestVersion: ") + wingetManifestVersion + "\n";
}

}  // namespace

std::string yamlQuoted(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') out += '\\', out += char(c);
    else if (c < 0x20 || c == 0x7F) out += "\\x", out += digits[c >> 4], out += digits[c & 15];
    else out += char(c);
  }
  return out + "\"";
}

std::string wingetIdentifierProblem(const std::string& id) {
  if (id.size() > 128) return "is longer than 128 characters";
  int parts = 0;
  size_t start = 0;
  for (;;) {
    const size_t dot = id.find('.', start);
    const std::string part = id.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (part.empty()) return "has an empty part (every part between dots needs a character)";
    if (part.size() > 32) return "has a part longer than 32 characters: " + part;
    for (unsigned char c : part)
      if (c == ' ' || c == '\t' || forbiddenInName(c))
        return "holds a blank or a character that file names refuse in " + part;
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts < 2) return "needs at least two parts, as Publisher.Product";
  if (parts > 8) return "has more than 8 parts";
  return "";
}

std::string wingetVersionProblem(const std::string& version) {
  if (version.empty()) return "is empty";
  if (version.size() > 128) return "is longer than 128 characters";
  for (unsigned char c : version)
    if (forbiddenInName(c)) return "holds a character that file names refuse";
  return "";
}

std::string wingetUrlProblem(const std::string& url) {
  if (url.size() > 2048) return "is longer than 2048 characters";
  std::string scheme;
  const size_t colon = url.find("://");
  if (colon != std::string::npos) scheme = url.substr(0, colon);
  for (char& c : scheme) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if ((scheme != "http" && scheme != "https") || url.size() == colon + 3)
    return "is no http:// or https:// address";
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return "holds a blank or a control character";
  return "";
}

std::vector<WingetFile> wingetManifests(const WingetPackage& p, const std::string& tool) {
  std::vector<WingetFile> files;

  std::string version = header("version", tool);
  line(version, "", "PackageIdentifier", p.identifier);
  line(version, "", "PackageVersion", p.version);
  line(version, "", "DefaultLocale", wingetDefaultLocale);
  footer(version, "version");
  files.push_back({p.identifier + ".yaml", version});

  std::string locale = header("defaultLocale", tool);
  line(locale, "", "PackageIdentifier", p.identifier);
  line(locale, "", "PackageVersion", p.version);
  line(locale, "", "PackageLocale", wingetDefaultLocale);
  line(locale, "", "Publisher", p.publisher);
  if (!p.supportUrl.empty()) line(locale, "", "PublisherSupportUrl", p.supportUrl);
  line(locale, "", "PackageName", p.name);
  if (!p.packageUrl.empty()) line(locale, "", "PackageUrl", p.packageUrl);
  if (!p.license.empty()) line(locale, "", "License", p.license);
  line(locale, "", "ShortDescription", p.shortDescription);
  footer(locale, "defaultLocale");
  files.push_back({p.identifier + ".locale." + wingetDefaultLocale + ".yaml", locale});

  std::string installer = header("installer", tool);
  line(installer, "", "PackageIdentifier", p.identifier);
  line(installer, "", "PackageVersion", p.version);
  installer += "InstallerType: exe\nScope: machine\n";
  installer += "InstallModes:\n- interactive\n- silent\n- silentWithProgress\n";
  installer += "InstallerSwitches:\n";
  for (int i = 0; i < wingetSwitchCount; ++i) line(installer, "  ", wingetSwitches[i].key, wingetSwitches[i].value);
  installer += "ExpectedReturnCodes:\n";
  for (int i = 0; i < wingetReturnCodeCount; ++i)
    installer += "- InstallerReturnCode: " + std::to_string(wingetReturnCodes[i].code) +
                 "\n  ReturnResponse: " + wingetReturnCodes[i].response + "\n";
  // A new version is installed over the old one, which it upgrades in place.
  installer += "UpgradeBehavior: install\n";
  installer += "AppsAndFeaturesEntries:\n";
  line(installer, "- ", "DisplayName", p.name);
  // What the installed entry says, so that winget's match of it never fails on a
  // publisher the entry does not carry.
  if (!p.entryPublisher.empty()) line(installer, "  ", "Publisher", p.entryPublisher);
  line(installer, "  ", "DisplayVersion", p.version);
  line(installer, "  ", "ProductCode", p.productCode);
  installer += "Installers:\n- Architecture: x86\n";
  line(installer, "  ", "InstallerUrl", p.installerUrl);
  line(installer, "  ", "InstallerSha256", p.installerSha256);
  footer(installer, "installer");
  files.push_back({p.identifier + ".installer.yaml", installer});
  return files;
}

}  // namespace mksetup
