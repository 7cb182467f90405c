// The three files of a winget manifest (version, default locale, installer) for one
// installer, written from what is known about it. Pure: texts in, texts out.
//
//   ID.yaml                  ManifestType version: the identifier, the version and
//                            which locale is the default
//   ID.locale.en-US.yaml     ManifestType defaultLocale: publisher, name, licence,
//                            description, the product's links
//   ID.installer.yaml        ManifestType installer: type exe, machine scope, the
//                            switches and return codes the setup program takes, the
//                            uninstall entry winget finds it by, the download and its
//                            SHA-256
//
// The switches and return codes are those of the setup program's command line
// (startup/command_line.h) and exit codes (startup/exit_codes.h); the tables below
// take the codes by name from there. Every value is written as a YAML double-quoted
// scalar, so no text of the product (a colon, a "#", a leading "-") can change the
// document's structure.
#pragma once

#include <string>
#include <vector>

namespace mksetup {

// The manifest schema version written: every field written here exists in it
// unchanged, and every winget client from 1.6 on reads it; a newer one would only
// shut out older clients and add nothing this tool writes.
extern const char wingetManifestVersion[];
extern const char wingetDefaultLocale[];

struct WingetPackage {
  std::string identifier;        // Publisher.Product
  std::string version;           // PackageVersion and DisplayVersion
  std::string publisher;
  std::string entryPublisher;    // the uninstall entry's Publisher: empty when the
                                 // installer writes none
  std::string name;              // PackageName and DisplayName
  std::string license;
  std::string shortDescription;
  std::string packageUrl;        // the product's page; left out when empty
  std::string supportUrl;        // its help page; left out when empty
  std::string installerUrl;      // where the installer is downloaded from
  std::string installerSha256;   // 64 hex digits
  std::string productCode;       // the uninstall key's name
};

// One installer switch: the manifest's key and the text winget passes.
struct WingetSwitch {
  const char* key;
  const char* value;
};
extern const WingetSwitch wingetSwitches[];
extern const int wingetSwitchCount;

// One exit code of the setup program that is not success, and winget's name for it.
struct WingetReturnCode {
  int code;
  const char* response;
};
extern const WingetReturnCode wingetReturnCodes[];
extern const int wingetReturnCodeCount;

struct WingetFile {
  std::string name;  // the file's name, no folder
  std::string text;  // UTF-8
};

// The three files, in the order above.
std::vector<WingetFile> wingetManifests(const WingetPackage& package, const std::string& tool);

// Why a value cannot stand in the manifest, or an empty string: the identifier
// (2 to 8 parts of 1 to 32 characters joined by dots, no blanks or characters that
// Windows file names refuse), a version, an http(s) URL.
std::string wingetIdentifierProblem(const std::string& identifier);
std::string wingetVersionProblem(const std::string& version);
std::string wingetUrlProblem(const std::string& url);

// The text as a YAML double-quoted scalar.
std::string yamlQuoted(const std::string& text);

}  // namespace mksetup
