#!/usr/bin/env python3
"""winget_check.py DIR INSTALLER ID NAME VERSION PUBLISHER PRODUCTCODE

Checks the three manifest files that `mksetup winget` wrote into DIR against the
fields and formats winget's manifest schema requires of them, read as any YAML
reader reads them, and against the installer they describe (its SHA-256, and the
texts given). Prints each failure; exits 1 when there is one.
"""
import hashlib
import os
import re
import sys

import yaml

# Formats as winget's manifest schema states them.
IDENTIFIER = re.compile(r'^[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}){1,7}$')
VERSION = re.compile(r'^[^\\/:\*\?"<>\|\x01-\x1f]+$')
MANIFEST_VERSION = re.compile(r'^(0|[1-9][0-9]{0,3})\.(0|[1-9][0-9]{0,4})\.(0|[1-9][0-9]{0,4})$')
LOCALE = re.compile(r'^([a-zA-Z]{2,8}(-[a-zA-Z0-9]{1,8})*)$')
URL = re.compile(r'^([Hh][Tt][Tt][Pp][Ss]?)://.+$')
SHA256 = re.compile(r'^[A-Fa-f0-9]{64}$')

REQUIRED = {
    "version": ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"],
    "defaultLocale": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName",
                      "License", "ShortDescription", "ManifestType", "ManifestVersion"],
    "installer": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType", "ManifestVersion"],
}
LENGTHS = {  # key: (shortest, longest)
    "PackageVersion": (1, 128), "Publisher": (2, 256), "PackageName": (2, 256), "License": (3, 512),
    "ShortDescription": (3, 256), "PackageUrl": (10, 2048), "PublisherSupportUrl": (10, 2048),
}
SWITCH_KEYS = {"Silent", "SilentWithProgress", "Interactive", "InstallLocation", "Log", "Upgrade", "Custom",
               "Repair"}
INSTALL_MODES = {"interactive", "silent", "silentWithProgress"}
RESPONSES = {"packageInUse", "packageInUseByApplication", "installInProgress", "fileInUse", "missingDependency",
             "diskFull", "insufficientMemory", "invalidParameter", "noNetwork", "contactSupport",
             "rebootRequiredToFinish", "rebootRequiredForInstall", "rebootInitiated", "cancelledByUser",
             "alreadyInstalled", "downgrade", "blockedByPolicy", "systemNotSupported", "custom"}
ARCHITECTURES = {"x86", "x64", "arm", "arm64", "neutral"}
ENTRY_KEYS = {"DisplayName", "Publisher", "DisplayVersion", "ProductCode", "UpgradeCode", "InstallerType"}

failures = []


def need(condition, message):
    if not condition:
        failures.append(message)


def text(doc, key, where):
    value = doc.get(key)
    need(isinstance(value, str), f"{where}: {key} is no string: {value!r}")
    return value if isinstance(value, str) else ""


def return_code(value, where):
    need(isinstance(value, int) and not isinstance(value, bool) and value != 0 and
         -2147483648 <= value <= 4294967295, f"{where}: {value!r} is no non-zero 32-bit return code")


def main(folder, installer, identifier, name, version, publisher, product_code, entry_publisher=""):
    files = {"version": f"{identifier}.yaml", "defaultLocale": f"{identifier}.locale.en-US.yaml",
             "installer": f"{identifier}.installer.yaml"}
    need(sorted(os.listdir(folder)) == sorted(files.values()), f"{folder} holds {sorted(os.listdir(folder))}")
    docs = {}
    for kind, file in files.items():
        with open(os.path.join(folder, file), "rb") as f:
            raw = f.read()
        need(not raw.startswith(b"\xef\xbb\xbf") and b"\r" not in raw, f"{file}: a BOM or a CR")
        doc = yaml.safe_load(raw.decode("utf-8"))
        need(isinstance(doc, dict), f"{file} is no mapping")
        docs[kind] = doc
        for key in REQUIRED[kind]:
            need(key in doc, f"{file}: no {key}")
        need(doc.get("ManifestType") == kind, f"{file}: ManifestType {doc.get('ManifestType')!r}")
        need(MANIFEST_VERSION.match(str(doc.get("ManifestVersion", ""))),
             f"{file}: ManifestVersion {doc.get('ManifestVersion')!r}")
        pid = text(doc, "PackageIdentifier", file)
        need(IDENTIFIER.match(pid) and len(pid) <= 128, f"{file}: PackageIdentifier {pid!r}")
        need(pid == identifier, f"{file}: PackageIdentifier {pid!r}, not {identifier!r}")
        pv = text(doc, "PackageVersion", file)
        need(VERSION.match(pv) and len(pv) <= 128 and pv == version, f"{file}: PackageVersion {pv!r}")
        for key, (low, high) in LENGTHS.items():
            if key in doc:
                need(low <= len(text(doc, key, file)) <= high, f"{file}: {key} of {len(doc[key])} characters")
    need(docs["version"].get("DefaultLocale") == docs["defaultLocale"].get("PackageLocale") and
         LOCALE.match(str(docs["version"].get("DefaultLocale"))), "the default locale's names differ or are no tag")

    locale = docs["defaultLocale"]
    need(text(locale, "PackageName", "locale") == name, f"PackageName {locale.get('PackageName')!r}")
    need(text(locale, "Publisher", "locale") == publisher, f"Publisher {locale.get('Publisher')!r}")
    for key in ("PackageUrl", "PublisherSupportUrl", "PublisherUrl", "LicenseUrl"):
        if key in locale:
            need(URL.match(text(locale, key, "locale")), f"{key} {locale[key]!r} is no http(s) URL")

    inst = docs["installer"]
    need(inst.get("InstallerType") == "exe", f"InstallerType {inst.get('InstallerType')!r}")
    need(inst.get("Scope") == "machine", f"Scope {inst.get('Scope')!r}")
    need(inst.get("UpgradeBehavior") in ("install", "uninstallPrevious", "deny"),
         f"UpgradeBehavior {inst.get('UpgradeBehavior')!r}")
    modes = inst.get("InstallModes", [])
    need(isinstance(modes, list) and set(modes) <= INSTALL_MODES and len(set(modes)) == len(modes),
         f"InstallModes {modes!r}")
    switches = inst.get("InstallerSwitches")
    need(isinstance(switches, dict) and set(switches) <= SWITCH_KEYS, f"InstallerSwitches {switches!r}")
    for key in ("Silent", "SilentWithProgress", "InstallLocation", "Log"):
        value = (switches or {}).get(key)
        need(isinstance(value, str) and 1 <= len(value) <= 512, f"InstallerSwitches.{key} {value!r}")
    need("<INSTALLPATH>" in (switches or {}).get("InstallLocation", ""), "InstallLocation has no <INSTALLPATH>")
    need("<LOGPATH>" in (switches or {}).get("Log", ""), "Log has no <LOGPATH>")
    for code in inst.get("InstallerSuccessCodes", []) or []:
        return_code(code, "InstallerSuccessCodes")
    expected = inst.get("ExpectedReturnCodes")
    need(isinstance(expected, list) and expected, "no ExpectedReturnCodes")
    seen = set()
    for item in expected or []:
        need(isinstance(item, dict) and set(item) <= {"InstallerReturnCode", "ReturnResponse", "ReturnResponseUrl"},
             f"ExpectedReturnCodes item {item!r}")
        code = item.get("InstallerReturnCode")
        return_code(code, "ExpectedReturnCodes")
        need(code not in seen, f"return code {code} twice")
        seen.add(code)
        need(item.get("ReturnResponse") in RESPONSES, f"ReturnResponse {item.get('ReturnResponse')!r}")
    entries = inst.get("AppsAndFeaturesEntries")
    need(isinstance(entries, list) and len(entries) == 1, f"AppsAndFeaturesEntries {entries!r}")
    for entry in entries or []:
        need(set(entry) <= ENTRY_KEYS, f"AppsAndFeaturesEntries keys {sorted(entry)}")
        # The entry's Publisher is the installed entry's: absent when the installer
        # writes none (a --publisher given to mksetup names only the package).
        need(entry.get("DisplayName") == name and entry.get("Publisher") == (entry_publisher or None) and
             entry.get("DisplayVersion") == version and entry.get("ProductCode") == product_code,
             f"AppsAndFeaturesEntries {entry!r}")
    installers = inst.get("Installers")
    need(isinstance(installers, list) and len(installers) == 1, f"Installers {installers!r}")
    with open(installer, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    for item in installers or []:
        need(item.get("Architecture") in ARCHITECTURES, f"Architecture {item.get('Architecture')!r}")
        url = text(item, "InstallerUrl", "installer")
        need(URL.match(url) and len(url) <= 2048, f"InstallerUrl {url!r}")
        sha = text(item, "InstallerSha256", "installer")
        need(SHA256.match(sha) and sha.lower() == digest, f"InstallerSha256 {sha!r}, the file's is {digest}")

    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
