// The uninstaller signed at build time (mksetup build --sign-command). The built
// installer (still under its partial name) is read as the installer reads itself:
// the uninstaller is assembled from it by the very function the installer uses
// (archive/uninstaller_image.h), the publisher's command signs it, the signed copy
// is checked, and the installer is written again with it as its last entry, UNINST
// (stored, unmasked), which the installer then writes as it is.
//
// The signed copy must be the assembled file and a signature, nothing else: every
// byte of the assembled file the same except the image's checksum and security
// entry (the two fields a signing tool rewrites), then fewer than 8 zeros, then a
// certificate table (WIN_CERTIFICATE, revision 2.0, PKCS#7 signed data) that the
// security entry names and that ends the file; its directory reads, its checksum
// and CRC hold.
#pragma once

#include <string>

namespace mksetup {

// Why signedPath is not a signed copy of unsignedPath as described above, or an
// empty string.
std::string checkSignedCopy(const std::string& unsignedPath, const std::string& signedPath);

// Adds UNINST to the installer at partPath, using scratch (an existing folder of
// this build) for the two uninstallers. Returns an empty string, or what went wrong
// (partPath is then left as it was).
std::string addSignedUninstaller(const std::string& partPath, const std::string& signCommand,
                                 const std::string& scratch);

}  // namespace mksetup
