/*
 * Gathers what a winget manifest needs for one built installer. readWingetPackage checks the
 * request's identifier, URL and licence, then inspects the installer. It loads the installer's
 * product texts into the setup program's shared product-text table, copies them into a
 * WingetPackage and takes the file's SHA-256. Hard problems and warnings are returned apart, and
 * badRequest is set only when the request itself is wrong. windows1252ToUtf8 converts the record's
 * fields before they enter the table.
 */
#include "tools/mksetup/publish/winget_package.h"

#include "startup/product_text.h"
#include "tools/mksetup/examine/verify.h"
#include "tools/mksetup/publish/sha256.h"

namespace mksetup {

namespace {

// The product's texts as the setup program sees them: the record's fields first,
// the PRODUCT entry over them. Returns an empty string, or what is wrong.
std::string readProductTexts(const std::string& path, const Inspection& in) {
  // The table is shared state, so it is cleared first; without a PRODUCT entry the defaults stand.
  productTextReset();
  const struct {
    int key;
    std::string value;
  } defaults[] = {
      {productName, fieldText(in.record.productName)},
      {productVersion, fieldText(in.record.productVersion)},
      // The uninstall key's name when the product names none of its own.
      {productAppId, fieldText(in.record.productName)},
  };
  for (const auto& d : defaults) {
    const std::string text = windows1252ToUtf8(d.value);
    productTextSet(d.key, text.data(), uint32_t(text.size()));
  }
  // The loop does not stop at the first match: each entry named PRODUCT is expanded and parsed in
  // turn.
  for (const ArchiveEntry& e : in.directory.entries) {
    if (entryName(e) != "PRODUCT") continue;
    std::vector<uint8_t> bytes;
    const std::string problem = expandEntry(path, e, "", &bytes);
    if (!problem.empty()) return "its PRODUCT entry cannot be read: " + problem;
    if (!productTextParse(reinterpret_cast<const char*>(bytes.data()), uint32_t(bytes.size())))
      return "its PRODUCT entry is malformed";
  }
  return "";
}

}  // namespace

std::string windows1252ToUtf8(const std::string& text) {
  // 0x80 to 0x9F differ from Latin-1; the five bytes the code page leaves
  // undefined become U+FFFD.
  static const char16_t high[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                    0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::string out;
  for (unsigned char c : text) {
    // Only 0x80 to 0x9F go through the table; every other byte is its own code point. So 0x80
    // becomes U+20AC, written E2 82 AC, and 0xE9 becomes C3 A9. No result exceeds 0xFFFF, so three
    // bytes always suffice.
    const unsigned u = c >= 0x80 && c < 0xA0 ? high[c - 0x80] : c;
    if (u < 0x80) {
      out += char(u);
    } else if (u < 0x800) {
      out += char(0xC0 | (u >> 6));
      out += char(0x80 | (u & 0x3F));
    } else {
      out += char(0xE0 | (u >> 12));
      out += char(0x80 | ((u >> 6) & 0x3F));
      out += char(0x80 | (u & 0x3F));
    }
  }
  return out;
}

WingetReading readWingetPackage(const WingetRequest& request) {
  WingetReading r;
  WingetPackage& p = r.package;
  std::string problem = wingetIdentifierProblem(request.identifier);
  if (!problem.empty()) r.problems.push_back("the identifier " + request.identifier + " " + problem);
  problem = wingetUrlProblem(request.installerUrl);
  if (!problem.empty()) r.problems.push_back("the installer's URL " + request.installerUrl + " " + problem);
  if (!request.license.empty() && (request.license.size() < 3 || request.license.size() > 512))
    r.problems.push_back("the licence must be 3 to 512 characters, e.g. --license MIT");
  // Errors in the request are reported before the installer is opened, and only these set
  // badRequest.
  if (!r.problems.empty()) return r.badRequest = true, r;

  const Inspection in = inspectInstaller(request.installer);
  // An unreadable installer ends the reading at once. Damage and an incomplete check are collected
  // and reported together.
  if (!in.unreadable.empty()) return r.problems.push_back(in.unreadable), r;
  for (const std::string& damage : in.problems) r.problems.push_back(request.installer + ": damaged: " + damage);
  if (!in.environment.empty()) r.problems.push_back(request.installer + ": could not be checked whole: " + in.environment);
  if (!r.problems.empty()) return r;
  problem = readProductTexts(request.installer, in);
  if (!problem.empty()) return r.problems.push_back(request.installer + ": " + problem), r;

  p.identifier = request.identifier;
  p.installerUrl = request.installerUrl;
  p.license = request.license;
  p.name = productText(productName);
  p.version = productText(productVersion);
  p.productCode = productText(productAppId);
  // entryPublisher keeps the product's own value, even when empty, since it must match the
  // uninstall entry the installer writes. Only the package's publisher falls back.
  p.publisher = p.entryPublisher = productText(productPublisher);
  if (p.publisher.empty()) p.publisher = request.publisher;
  if (p.publisher.empty()) {
    // The identifier names its publisher first (Publisher.Product).
    p.publisher = request.identifier.substr(0, request.identifier.find('.'));
    r.warnings.push_back("the installer names no publisher (Publisher= in the manifest's [Product]): the "
                         "package's is \"" + p.publisher + "\", from the identifier; give --publisher for another");
  }
  if (p.license.empty())
    r.warnings.push_back("no License written: winget's repository requires one; give --license, e.g. --license MIT");
  p.shortDescription = request.description.empty() ? p.name : request.description;

  if (p.name.empty()) r.problems.push_back("the installer names no product");
  problem = wingetVersionProblem(p.version);
  if (!problem.empty()) r.problems.push_back("the product's version \"" + p.version + "\" " + problem);
  // The fallback can still be too short: the identifier X.Tool gives X, which fails here.
  if (p.publisher.size() < 2)
    r.problems.push_back(
        "the installer names no publisher (Publisher= in the manifest's [Product]) and none was given with "
        "--publisher; winget needs one, and the uninstall entry should carry the same");
  if (p.shortDescription.size() < 3 || p.shortDescription.size() > 256)
    r.problems.push_back("winget needs a short description of 3 to 256 bytes: give --description");
  if (p.productCode.empty() || p.productCode.size() > 255)
    r.problems.push_back("the uninstall key's name must be 1 to 255 bytes");

  // Links are extras: one winget would refuse is left out rather than failing.
  const struct {
    int key;
    std::string* field;
    const char* what;
  } links[] = {{productUrl, &p.packageUrl, "PackageUrl"}, {productHelpUrl, &p.supportUrl, "PublisherSupportUrl"}};
  // A link that is missing or that wingetUrlProblem rejects leaves its field empty, and the
  // manifest then omits the key.
  for (const auto& link : links) {
    const std::string url = productText(link.key);
    if (url.empty()) continue;
    problem = wingetUrlProblem(url);
    if (problem.empty()) *link.field = url;
    else r.warnings.push_back(std::string(link.what) + " left out: the product's " + url + " " + problem);
  }

  p.installerSha256 = fileSha256(request.installer);
  if (p.installerSha256.empty()) r.problems.push_back("cannot read " + request.installer + " to take its SHA-256");
  // Clears the shared table once its texts are copied into p.
  productTextReset();
  return r;
}

}  // namespace mksetup
