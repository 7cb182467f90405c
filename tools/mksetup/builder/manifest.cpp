/*
 * Parses a setup manifest into a Manifest: the ConfigRecord, the file list or file table, the
 * product texts and the eight artwork images. parseManifest first sorts every line into [Product]
 * values, [Files] lines with Exclude patterns, and [Artwork] images. It then decides whether the
 * product needs the file table, since that choice changes how names are checked and stored.
 * [Product], [Files] and [Artwork] are then checked in that order, and the record's names and
 * progress total are filled last. Each problem is gathered in a Reader and all of them are thrown
 * together at the end; loadManifest reads the file and hands its bytes to parseManifest.
 */
#include "tools/mksetup/builder/manifest.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "tools/artgen/artwork.h"
#include "tools/mksetup/builder/file_table_writer.h"
#include "tools/mksetup/builder/file_tree.h"
#include "tools/mksetup/builder/manifest_text.h"
#include "tools/mksetup/checks.h"

namespace mksetup {

namespace {

// How a product key's value is checked and where it goes. text, name, optionalName and format
// share the switch's default branch, which writes a record field; each other kind has its own
// case.
enum class Kind { text, name, optionalName, format, colour, progress, compression, productText, program, solid };

// One [Product] key. offset and size locate its char field in ConfigRecord; keys written with 0, 0
// have no field and are handled by their own Kind case. A null fallback makes the key required.
struct ProductKey {
  const char* key;
  size_t offset, size;  // the field in ConfigRecord
  Kind kind;
  const char* fallback;  // null: the key is required
};

// Expands to two initializers, the field's offset and its size, so each table row names its field
// once.
#define FIELD(f) offsetof(ConfigRecord, f), sizeof(ConfigRecord::f)
// The product loop walks this table in order, so problems come out in this order, and the list in
// the "unknown key" message follows it too. Keys are matched without regard to ASCII case.
const ProductKey productKeys[] = {
    {"Name", FIELD(productName), Kind::name, nullptr},
    {"Version", FIELD(productVersion), Kind::text, nullptr},
    {"Title1", FIELD(titleLine1), Kind::text, ""},
    {"Title2", FIELD(titleLine2), Kind::text, ""},
    {"Title3", FIELD(titleLine3), Kind::text, ""},
    {"InstallFolder", FIELD(installFolder), Kind::name, nullptr},
    {"MenuSubfolder", FIELD(menuSubfolder), Kind::optionalName, ""},
    {"CloseWindowClass", FIELD(closeWindowClass), Kind::text, ""},
    {"SamplesText", FIELD(samplesText), Kind::text, ""},
    {"StartupArgs", FIELD(startupArgs), Kind::text, "|"},
    {"UninstallLinkFormat", FIELD(uninstallLinkFormat), Kind::format, "Uninstall %s"},
    {"ProgressCaption", FIELD(progressCaptionFormat), Kind::format, "Installing %s"},
    {"BackgroundColor", 0, 0, Kind::colour, "#0000FF"},
    {"GradientColor", 0, 0, Kind::colour, "#000000"},
    {"ProgressTotal", 0, 0, Kind::progress, "auto"},
    {"Compression", 0, 0, Kind::compression, "lzhuf"},
    // The uninstall entry's maker and links, and its key's name: no field of the
    // record holds them, only the PRODUCT entry.
    {"Publisher", 0, 0, Kind::productText, ""},
    {"URL", 0, 0, Kind::productText, ""},
    {"HelpURL", 0, 0, Kind::productText, ""},
    {"AppId", 0, 0, Kind::productText, ""},
    // The main program's installed path; resolved against [Files] once they are read.
    {"Program", 0, 0, Kind::program, ""},
    // yes: LZMA files of any size in solid groups of the file table (the smallest download).
    {"Solid", 0, 0, Kind::solid, "no"},
};
#undef FIELD

// The longest Program Files folder the installer usually meets: a 32-bit program on
// 64-bit Windows is given "Program Files (x86)". Used to warn about paths that would
// not fit the program's 256-byte buffers.
const char* const typicalProgramFiles = "C:\\Program Files (x86)";

struct Value {
  std::string text;
  int line = 0;
};

// Strips only spaces and tabs: " a b\t" gives "a b", and an all-blank string gives "".
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// Changes only A to Z, so the bytes of UTF-8 characters pass unchanged.
std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Equal when the two upper-cased copies match, so only ASCII letters are folded.
bool sameNoCase(const std::string& a, const std::string& b) { return upperAscii(a) == upperAscii(b); }

// A method's name, in any case: [Product] Compression= and a file's own option.
bool methodNamed(const std::string& text, Compression& method) {
  // "lzma" and "lzma/max" both give Compression::lzma. method is written only on a match, so a
  // caller's default survives an unknown name.
  const struct {
    const char* name;
    Compression method;
  } names[] = {{"lzhuf", Compression::lzhuf},
               {"lzma", Compression::lzma},
               {"lzma/max", Compression::lzma},
               {"lzma/fast", Compression::lzmaFast}};
  for (const auto& n : names)
    if (sameNoCase(text, n.name)) {
      method = n.method;
      return true;
    }
  return false;
}

// The size test comes before substr, which would throw for a start past the end; "bin\App.EXE"
// ends with ".exe".
bool endsWithNoCase(const std::string& s, const std::string& ending) {
  return s.size() >= ending.size() && sameNoCase(s.substr(s.size() - ending.size()), ending);
}

// An installed path as [Files] writes it: '\' between folders ('/' is taken for it).
std::string backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// One byte at 0x80 or above makes a text non-ASCII; this decides whether a name or value can stay
// in the record or needs the file table.
bool asciiOnly(const std::string& s) {
  for (char c : s)
    if ((unsigned char)c >= 0x80) return false;
  return true;
}

// Characters of UTF-8 text: bytes that do not continue one.
size_t utf8Chars(const std::string& s) {
  // Counts lead bytes and skips continuation bytes (10xxxxxx): a 2-byte "é" after "a" makes 3
  // bytes but 2 characters.
  size_t n = 0;
  for (char c : s) n += ((unsigned char)c & 0xC0) != 0x80;
  return n;
}

// What a record field can hold of a text: each character outside ASCII becomes '_'
// (valid in a name and the same on every code page), cut to fieldSize - 1 bytes.
std::string foldAscii(const std::string& s, size_t fieldSize = std::string::npos) {
  // A lead byte of 0x80 or above gives one '_' and its continuation bytes are dropped: "Café" (5
  // bytes) becomes "Caf_". With fieldSize 4 it is cut to "Caf", leaving the last byte for the NUL.
  std::string out;
  for (char c : s) {
    unsigned char b = (unsigned char)c;
    if (b < 0x80) out += c;
    else if ((b & 0xC0) != 0x80) out += '_';
  }
  if (fieldSize != std::string::npos && out.size() > fieldSize - 1) out.resize(fieldSize - 1);
  return out;
}

// The product texts that the PRODUCT entry carries whole, by manifest key: their
// names there, and the longest value in characters (0: the field's own length).
struct WideText {
  // maxChars 0 means the limit is the record field's size less one. wideTexts applies only when
  // the file table is used, and MenuSubfolder goes out under the entry key MenuFolder.
  const char* manifestKey;
  const char* entryKey;
  size_t maxChars;
};
const WideText wideTexts[] = {
    {"Name", "Name", 100},         {"Version", "Version", 32},     {"Title1", "Title1", 0},
    {"Title2", "Title2", 0},       {"Title3", "Title3", 0},        {"InstallFolder", "InstallFolder", 0},
    {"MenuSubfolder", "MenuFolder", 0},
};
// A linear, case-insensitive search; null for keys whose value the PRODUCT entry does not carry
// whole.
const WideText* wideText(const char* manifestKey) {
  for (const WideText& w : wideTexts)
    if (sameNoCase(w.manifestKey, manifestKey)) return &w;
  return nullptr;
}

// Gathers problems as "path:line: [section] key: what" and resolves source paths against the
// manifest's folder.
class Reader {
 public:
  // folder_ is the path up to and including its last '/', or empty: "m/setup.ini" gives "m/". A
  // '\' does not separate folders here.
  explicit Reader(const std::string& path) : path_(path) {
    size_t slash = path.find_last_of('/');
    folder_ = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  }

  void problem(int line, const std::string& section, const std::string& key, const std::string& what) {
    std::string where = path_;
    if (line > 0) where += ":" + std::to_string(line);
    std::string subject = "[" + section + "]";
    if (!key.empty()) subject += " " + key;
    problems.push_back(shownText(where + ": " + subject + ": " + what));
  }

  // Backslashes become '/'. A leading '/' keeps the path as it is; any other path is joined to
  // folder_, so "art\logo.bmp" beside "m/setup.ini" gives "m/art/logo.bmp".
  std::string resolve(std::string source) const {
    for (char& c : source)
      if (c == '\\') c = '/';
    if (!source.empty() && source[0] == '/') return source;
    return folder_ + source;
  }

  // Takes a value apart: a quoted value ends at its closing quote; otherwise a ';'
  // at the start or after a blank starts a comment. rest gets what follows a
  // quoted value (before any comment).
  bool splitValue(const std::string& raw, std::string& value, std::string& rest, bool& quoted,
                  std::string& error) {
    // Examples: `"a;b"` gives value a;b; `"x" y` gives value x and rest "y"; unquoted `foo;bar`
    // stays foo;bar because its ';' follows no blank. A quoted value keeps its inner blanks.
    std::string v = trim(raw);
    quoted = !v.empty() && v[0] == '"';
    if (quoted) {
      size_t close = v.find('"', 1);
      if (close == std::string::npos) {
        error = "has an opening quote without a closing one";
        return false;
      }
      value = v.substr(1, close - 1);
      // rest is refused in [Product] and [Artwork]; readOption takes it as a file line's option.
      rest = stripComment(v.substr(close + 1));
      return true;
    }
    value = stripComment(v);
    rest.clear();
    return true;
  }

  // Static so that parseManifest can strip a whole raw line before it decides whether the line is
  // blank or a section header.
  static std::string stripComment(const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i)
      if (s[i] == ';' && (i == 0 || s[i - 1] == ' ' || s[i - 1] == '\t')) return trim(s.substr(0, i));
    return trim(s);
  }

  // Public: parseManifest reads problems and folder_ directly.
  std::vector<std::string> problems;
  std::string path_, folder_;
};

// Reads a regular file of at most limit bytes whole. Returns an empty string, or what
// is wrong ("does not exist", ...). Anything but a regular file is refused before a
// byte is read: a folder makes the stream library throw from deep inside, and a
// device such as /dev/zero or a pipe would never end or would fill the memory.
std::string readWholeFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& out) {
  // stat comes before opening, so a missing path or a non-regular file is named without reading
  // anything.
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "does not exist";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (uint64_t(st.st_size) > limit)
    return "is " + std::to_string(st.st_size) + " bytes; at most " + std::to_string(limit) +
           " are allowed";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot be read";
  // Sized by stat and read in one call: a read error sets the stream's state instead
  // of throwing, and a file that changes meanwhile is seen by the count.
  out.resize(size_t(st.st_size));
  in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
  // gcount catches a file that shrank after stat; peek not at end of file catches one that grew.
  // An empty file passes both.
  if (in.gcount() != std::streamsize(out.size()) || in.peek() != std::ifstream::traits_type::eof())
    return "cannot be read (it changed while it was read)";
  return "";
}

}  // namespace

// what() is the first problem, and all of them stay in problems; an empty list gives "bad
// manifest".
ManifestError::ManifestError(const std::vector<std::string>& list)
    : std::runtime_error(list.empty() ? "bad manifest" : list.front()), problems(list) {}

// Nothing is returned with problems in it: parsing goes on after each problem so that one run
// reports them all, then throws.
Manifest parseManifest(const std::string& text, const std::string& path) {
  Reader r(path);
  Manifest m;
  m.path = path;
  // Every record field starts as zeros, so the memcpy calls below, which copy no terminator, still
  // leave NUL-terminated strings.
  memset(&m.record, 0, sizeof m.record);

  // Keyed by upper-case name, so "name" and "NAME" count as one key given twice.
  std::map<std::string, Value> product;  // by upper-case key
  // The quoted flag and rest are kept so that readOption can split source and option later, after
  // the file-table decision.
  struct ManifestLine {
    std::string name, value, rest;
    bool quoted;
    int line;
  };
  std::vector<ManifestLine> fileLines;
  std::map<std::string, Value> artworkLines;  // by upper-case name
  std::vector<std::string> excludes;
  bool sawProduct = false, sawFiles = false;

  std::string decoded;
  // A non-empty result means the bytes are not manifest text; it is thrown at once as the only
  // problem.
  std::string notText = manifestText(text, decoded);
  if (!notText.empty()) throw ManifestError({shownText(path) + ": " + notText});
  std::string section;
  std::istringstream in(decoded);
  std::string raw;
  // Lines count from 1 to match an editor; the '\r' of CRLF files is dropped before any other
  // step.
  for (int line = 1; std::getline(in, raw); ++line) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // The stripped line only tells whether the line is blank or a header; key/value lines are
    // split from raw again, so a quoted value can hold ';'.
    std::string s = Reader::stripComment(raw);
    if (s.empty()) continue;
    // A header needs its ']' and nothing but blanks after it. A bad or unknown header sets the
    // section to "?", so the lines under it are skipped without further problems.
    if (s[0] == '[') {
      size_t close = s.find(']');
      std::string name = close == std::string::npos ? "" : trim(s.substr(1, close - 1));
      if (close == std::string::npos || !trim(s.substr(close + 1)).empty()) {
        r.problem(line, section.empty() ? "?" : section, "",
                  "'" + s + "' is not a section header; write [Product], [Files] or [Artwork]");
        section = "?";
        continue;
      }
      // Section names are matched in any ASCII case.
      if (sameNoCase(name, "Product")) {
        section = "Product";
        sawProduct = true;
      } else if (sameNoCase(name, "Files")) {
        section = "Files";
        sawFiles = true;
      } else if (sameNoCase(name, "Artwork")) {
        section = "Artwork";
      } else {
        r.problem(line, name, "", "unknown section; the sections are [Product], [Files] and [Artwork]");
        section = "?";
      }
      continue;
    }
    size_t eq = raw.find('=');
    std::string key = eq == std::string::npos ? "" : trim(raw.substr(0, eq));
    // A line with no '=' or with nothing before it cannot be a key.
    if (eq == std::string::npos || key.empty()) {
      r.problem(line, section.empty() ? "?" : section, "",
                "'" + trim(raw) + "' is not a KEY=VALUE line");
      continue;
    }
    if (section.empty()) {
      r.problem(line, "?", key, "comes before any section; start with [Product]");
      continue;
    }
    // Lines of a rejected section were already covered by the header's problem.
    if (section == "?") continue;  // already reported
    std::string value, rest, error;
    bool quoted = false;
    if (!r.splitValue(raw.substr(eq + 1), value, rest, quoted, error)) {
      r.problem(line, section, key, error);
      continue;
    }
    // [Product] values must be bare or fully quoted; text after the closing quote is refused.
    if (section == "Product") {
      if (!rest.empty()) {
        r.problem(line, section, key, "has text after its closing quote: '" + rest + "'");
        continue;
      }
      std::string upper = upperAscii(key);
      // The key is matched without regard to case; an unknown key's message lists every key of the
      // table.
      auto known = std::find_if(std::begin(productKeys), std::end(productKeys),
                                [&](const ProductKey& k) { return upperAscii(k.key) == upper; });
      if (known == std::end(productKeys)) {
        std::string list;
        for (const ProductKey& k : productKeys) list += std::string(list.empty() ? "" : ", ") + k.key;
        r.problem(line, section, key, "unknown key; the keys of [Product] are " + list);
        continue;
      }
      // Only the first occurrence counts; the problem names both lines.
      auto previous = product.find(upper);
      if (previous != product.end()) {
        r.problem(line, section, known->key,
                  "is given twice (first on line " + std::to_string(previous->second.line) +
                      "); give each key once");
        continue;
      }
      product[upper] = {value, line};
    } else if (section == "Files") {
      // Exclude lines are patterns for folder walks, not files: any number may be given, in order,
      // and an empty one is refused.
      if (sameNoCase(key, "Exclude")) {
        if (value.empty()) r.problem(line, section, key, "has no pattern; write Exclude=*.pdb");
        else excludes.push_back(value);
        continue;
      }
      // Any other key is a destination. Its value is parsed later because the flat list and the
      // file table treat sources differently.
      fileLines.push_back({key, value, rest, quoted, line});
    } else {
      // The key is upper-cased and compared with the names in artworkInfo exactly as they are
      // spelled there; the same names look the images up below.
      std::string upper = upperAscii(key);
      bool known = false;
      for (const art::ArtworkInfo& info : art::artworkInfo) known = known || upper == info.name;
      if (!known) {
        std::string list;
        for (const art::ArtworkInfo& info : art::artworkInfo)
          list += std::string(list.empty() ? "" : ", ") + info.name;
        r.problem(line, section, key, "is not an artwork name; the names are " + list);
        continue;
      }
      if (!rest.empty()) {
        r.problem(line, section, key, "has text after its closing quote: '" + rest + "'");
        continue;
      }
      auto previous = artworkLines.find(upper);
      if (previous != artworkLines.end()) {
        r.problem(line, section, key,
                  "is given twice (first on line " + std::to_string(previous->second.line) +
                      "); give each image once");
        continue;
      }
      artworkLines[upper] = {value, line};
    }
  }

  // ---- Whether the product needs the file table --------------------------------
  {
    // Checks run in order and the first reason found stands, shown as extensionReason; each check
    // runs only while no reason is known.
    size_t namesBytes = 0;
    std::string why;
    for (const ManifestLine& f : fileLines) {
      namesBytes += fieldBytes(f.name);
      // The source is the value before its last comma, or the whole value when quoted (a quoted
      // value's option sits in rest): "dist/, stored" gives "dist/", a folder line.
      std::string source = trim(f.value.substr(0, f.quoted ? std::string::npos : f.value.rfind(',')));
      if (why.empty() && !source.empty() && source.back() == '/') why = "a folder line (line " + std::to_string(f.line) + ")";
      if (why.empty() && f.name.find('\\') != std::string::npos) why = "a file in a sub-folder (line " + std::to_string(f.line) + ")";
      if (why.empty() && !asciiOnly(f.name)) why = "a name outside ASCII (line " + std::to_string(f.line) + ")";
    }
    // Patterns only mean something in folder walks, which only the file table has.
    if (why.empty() && !excludes.empty()) why = "Exclude=";
    if (why.empty() && int(fileLines.size()) > maxFiles)
      why = std::to_string(fileLines.size()) + " files, more than the directory's " + std::to_string(maxFiles);
    if (why.empty() && namesBytes > sizeof m.record.fileNames) why = "file names past the record's 512 bytes";
    // A non-empty Publisher, URL, HelpURL or AppId needs the table. So does a name-like value that
    // is non-ASCII or too long for its field, since only the PRODUCT entry carries it whole.
    for (const ProductKey& k : productKeys) {
      auto it = product.find(upperAscii(k.key));
      if (why.empty() && it != product.end() && k.kind == Kind::productText && !it->second.text.empty())
        why = std::string(k.key) + ", which only the product texts carry";
      if (!why.empty() || it == product.end() || !wideText(k.key)) continue;
      if (!asciiOnly(it->second.text)) why = std::string(k.key) + " outside ASCII";
      else if (fieldBytes(it->second.text) > k.size) why = std::string(k.key) + " longer than its field";
    }
    // Within today's limits the main program is the first file after the uninstaller:
    // a Program= naming it changes nothing, any other needs the product texts.
    auto program = product.find("PROGRAM");
    // The flat layout starts fileLines[1], so Program=app.exe with app.exe as the second line
    // keeps the flat layout; the names are compared through pathKey after '/' becomes '\'.
    if (why.empty() && program != product.end() && !program->second.text.empty() &&
        (fileLines.size() < 2 || pathKey(backslashed(program->second.text)) != pathKey(fileLines[1].name)))
      why = "Program= naming another file than the first after the uninstaller (line " +
            std::to_string(program->second.line) + ")";
    // Solid groups are the file table's: asking for them asks for the table.
    auto solid = product.find("SOLID");
    // Any ASCII case of yes counts; a bad value is reported below, with the other [Product] keys.
    if (why.empty() && solid != product.end() && sameNoCase(solid->second.text, "yes"))
      why = "Solid=yes (line " + std::to_string(solid->second.line) + "), as solid groups are the file table's";
    // From here m.extension picks the branch for [Files] and whether name-like keys go through
    // wideTexts.
    m.extension = !why.empty();
    m.extensionReason = why;
    // With the table, LZMA unless the manifest asks otherwise: a product that needs it
    // is a large one, and the table's solid groups pay only with LZMA. Its fast setting,
    // since such a product would otherwise take longer to build than it saves in size.
    if (m.extension && product.find("COMPRESSION") == product.end()) m.compression = Compression::lzmaFast;
  }

  // ---- [Product] ------------------------------------------------------------
  if (!sawProduct) r.problem(0, "Product", "", "missing; the manifest needs a [Product] section");
  // The product name as the record holds it (folded to ASCII with the table); used to build the
  // uninstaller's shortcut name.
  std::string productName;
  int32_t progressTotal = -1;  // -1: auto
  for (const ProductKey& k : productKeys) {
    auto it = product.find(upperAscii(k.key));
    if (it == product.end() && !k.fallback) {
      if (sawProduct) r.problem(0, "Product", k.key, "missing; this key is required");
      continue;
    }
    Value v = it == product.end() ? Value{k.fallback, 0} : it->second;
    std::string problem;
    switch (k.kind) {
      case Kind::colour: {
        const std::string& t = v.text;
        // Example: "#1E90FF" passes and gives rgb 0x1E90FF; red 0x1E goes to the low byte and blue
        // 0xFF to the third, giving 0xFF901E.
        bool ok = t.size() == 7 && t[0] == '#' &&
                  t.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
        if (!ok) {
          problem = "'" + t + "' is not a colour; write #RRGGBB with six hexadecimal digits";
          break;
        }
        unsigned long rgb = std::stoul(t.substr(1), nullptr, 16);
        // A COLORREF keeps red in its low byte.
        uint32_t colorref = uint32_t((rgb >> 16) & 0xFF) | uint32_t(rgb & 0xFF00) |
                            uint32_t((rgb & 0xFF) << 16);
        // Only BackgroundColor and GradientColor have the colour kind, so any other colour key is
        // the gradient.
        if (upperAscii(k.key) == "BACKGROUNDCOLOR") m.record.backgroundColor = colorref;
        else m.record.gradientColor = colorref;
        break;
      }
      case Kind::compression: {
        // Not given: lzhuf, or the file table's own default, chosen above.
        if (it == product.end()) break;
        // methodNamed writes m.compression only on a match, so a bad name leaves the default
        // chosen above.
        if (!methodNamed(v.text, m.compression))
          problem = "'" + v.text + "' is not a method; write lzhuf (the default), lzma (also lzma/max) or lzma/fast";
        break;
      }
      case Kind::progress: {
        // At most ten digits, so stoull cannot overflow. Values above 2147483647 are refused, such
        // as "4294967295"; "auto" leaves -1 for the totals below.
        if (sameNoCase(v.text, "auto")) break;
        bool digits = !v.text.empty() && v.text.size() <= 10 &&
                      v.text.find_first_not_of("0123456789") == std::string::npos;
        unsigned long long n = digits ? std::stoull(v.text) : 0;
        if (!digits || n > 0x7FFFFFFF)
          problem = "'" + v.text + "' is not allowed; write auto (the bytes of the compressed "
                    "files) or a whole number from 0 to 2147483647";
        else
          progressTotal = int32_t(n);
        break;
      }
      case Kind::program:
        break;  // checked with [Files]
      case Kind::solid:
        // Only yes and no are accepted, in any case; m.solid is set only by yes.
        if (sameNoCase(v.text, "yes")) m.solid = true;
        else if (!sameNoCase(v.text, "no"))
          problem = "'" + v.text + "' is not allowed; write yes (LZMA files of any size in solid groups) or no (the default)";
        break;
      case Kind::productText: {
        // The UTF-16 conversion only tests that the text is UTF-8; a buffer of bytes + 1 units is
        // enough, since no character takes more units than bytes. Values over 1024 bytes are
        // refused, and the printable test runs on the ASCII-folded copy so that non-ASCII
        // characters pass.
        std::vector<uint16_t> units(v.text.size() + 1);
        uint32_t count = 0;
        if (!utf8ToUtf16(v.text.data(), uint32_t(v.text.size()), units.data(), uint32_t(units.size()), &count))
          problem = checkPrintable(v.text);
        else if (v.text.size() > 1024)
          problem = "'" + v.text.substr(0, 40) + "...' is " + std::to_string(v.text.size()) +
                    " bytes; at most 1024 are allowed";
        else
          problem = checkPrintable(foldAscii(v.text));
        // Each value accepted and not empty goes to m.texts under its manifest key. Problems that
        // do not already start with the quoted value get it put in front.
        if (problem.empty() && !v.text.empty()) m.texts.emplace_back(k.key, v.text);
        else if (!problem.empty() && problem[0] != '\'') problem = "'" + v.text + "' " + problem;
        break;
      }
      default: {
        // Without the file table the value must fit its record field as written, through the
        // branch further down.
        const WideText* wide = m.extension ? wideText(k.key) : nullptr;
        if (wide) {
          // The whole value goes to the PRODUCT entry; the record gets what fits.
          size_t limit = wide->maxChars ? wide->maxChars : k.size - 1;
          std::string folded = foldAscii(v.text);
          uint32_t units = 0;
          std::vector<uint16_t> wideUnits(v.text.size() + 1);
          if (!utf8ToUtf16(v.text.data(), uint32_t(v.text.size()), wideUnits.data(), uint32_t(wideUnits.size()), &units))
            problem = checkPrintable(v.text);  // names the byte that is no UTF-8
          else if (utf8Chars(v.text) > limit)
            problem = "'" + v.text + "' is " + std::to_string(utf8Chars(v.text)) + " characters; at most " +
                      std::to_string(limit) + " are allowed";
          else if (!k.fallback && v.text.empty())
            problem = "is empty; this key is required";
          else if (k.kind == Kind::name || (k.kind == Kind::optionalName && !v.text.empty()))
            problem = checkPlainName(folded);
          else
            problem = checkPrintable(folded);
          if (!problem.empty()) {
            if (problem[0] != '\'') problem = "'" + v.text + "' " + problem;
            break;
          }
          // The record gets the ASCII-folded copy cut to fit; the whole UTF-8 value goes to the
          // PRODUCT entry under the entry key.
          std::string field = foldAscii(v.text, k.size);
          memcpy(reinterpret_cast<char*>(&m.record) + k.offset, field.data(), field.size());
          if (!v.text.empty()) m.texts.emplace_back(wide->entryKey, v.text);
          if (upperAscii(k.key) == "NAME") productName = folded;
          break;
        }
        // fieldBytes is compared with the whole field; the message gives the limit as size - 1
        // characters, since one byte holds the NUL.
        if (fieldBytes(v.text) > k.size) {
          problem = "'" + v.text + "' is " + std::to_string(v.text.size()) +
                    " characters; at most " + std::to_string(k.size - 1) + " fit (the field holds " +
                    std::to_string(k.size) + " bytes with the terminating NUL)";
          break;
        }
        // A required key may not be empty; names must be plain names, formats must take one
        // string, and other values must be printable.
        if (!k.fallback && v.text.empty())
          problem = "is empty; this key is required";
        else if (k.kind == Kind::name || (k.kind == Kind::optionalName && !v.text.empty()))
          problem = checkPlainName(v.text);
        else if (k.kind == Kind::format)
          problem = checkOneStringFormat(v.text);
        else
          problem = checkPrintable(v.text);
        if (!problem.empty()) {
          problem = "'" + v.text + "' " + problem;
          if (k.kind == Kind::name || k.kind == Kind::optionalName)
            problem += " (it names a folder, a shortcut or a registry key)";
          break;
        }
        // Copies no terminator: the size check above and the zeroed record supply it.
        memcpy(reinterpret_cast<char*>(&m.record) + k.offset, v.text.data(), v.text.size());
        if (upperAscii(k.key) == "NAME") productName = v.text;
        break;
      }
    }
    if (!problem.empty()) r.problem(v.line, "Product", k.key, problem);
  }
  // The uninstaller's shortcut is a file named by the format.
  if (!productName.empty()) {
    auto it = product.find("UNINSTALLLINKFORMAT");
    std::string format = it == product.end() ? "Uninstall %s" : it->second.text;
    size_t at = format.find("%s");
    if (checkOneStringFormat(format).empty() && at != std::string::npos) {
      std::string link = format.substr(0, at) + productName + format.substr(at + 2);
      std::string problem = checkPlainName(link);
      if (!problem.empty())
        r.problem(it == product.end() ? 0 : it->second.line, "Product", "UninstallLinkFormat",
                  "gives the shortcut name '" + link + "', which " + problem);
    }
  }

  // ---- [Files] ----------------------------------------------------------------
  // A file line's value: the source, then an optional ", stored", ", compressed" or
  // a method. False (with the problem said) when the option is unknown.
  auto readOption = [&](const ManifestLine& f, std::string& source, std::string& option, ManifestFile& file) {
    source = f.value;
    option = f.rest;
    if (!f.quoted) {
      size_t comma = source.rfind(',');
      if (comma != std::string::npos) {
        option = "," + source.substr(comma + 1);
        source = trim(source.substr(0, comma));
      }
    }
    if (option.empty()) return true;
    if (option[0] != ',') {
      r.problem(f.line, "Files", f.name, "has '" + option + "' after the source; write SOURCE, stored");
      return false;
    }
    // One option word, or "compressed" with a method after it.
    std::istringstream words(lowerAscii(trim(option.substr(1))));
    std::vector<std::string> list;
    for (std::string w; words >> w;) list.push_back(w);
    Compression named = Compression::lzhuf;
    const bool method = !list.empty() && methodNamed(list.back(), named);
    // Accepted: one word (stored, compressed or a method), or compressed followed by a method.
    // "stored lzma" and "lzma compressed" are refused.
    bool ok = list.size() == 1 || (list.size() == 2 && list[0] == "compressed" && method);
    if (ok && list[0] == "stored") file.stored = true;
    else if (ok && list[0] == "compressed") file.alwaysCompressed = true;
    else if (!(ok && method)) ok = false;
    if (!ok) {
      r.problem(f.line, "Files", f.name,
                "unknown option '" + trim(option.substr(1)) +
                    "'; allowed: stored, compressed, lzma, lzma/fast, lzma/max, lzhuf, or compressed and one "
                    "of these methods");
      return false;
    }
    // A bare method or compressed plus one sets ownMethod, so the product's Compression does not
    // replace it later.
    if (method) {
      file.method = named;
      file.ownMethod = true;
    }
    return true;
  };
  // The first line: the uninstaller, which the installer assembles from itself.
  auto checkUninstaller = [&](const ManifestLine& f, const std::string& source, const std::string& option) {
    if (!containsNoCase(f.name, "uninst"))
      r.problem(f.line, "Files", f.name,
                "the first file is the uninstaller; its name must contain \"uninst\" (any case), "
                "so that users know the installed copy for the uninstaller");
    else if (upperAscii(f.name).size() < 4 ||
             upperAscii(f.name).compare(f.name.size() - 4, 4, ".EXE") != 0)
      r.problem(f.line, "Files", f.name,
                "the first file is the uninstaller, a program; its name must end in .exe");
    if (source != "@uninstaller")
      r.problem(f.line, "Files", f.name,
                "the first file is the uninstaller; its source must be @uninstaller (the "
                "installer assembles it from itself)");
    else if (!option.empty())
      r.problem(f.line, "Files", f.name, "the uninstaller takes no option");
  };
  // File-table branch: the uninstaller stays in m.files alone, and every other line is expanded by
  // expandFileLines into m.tableFolders and m.tableFiles.
  if (m.extension) {
    if (!sawFiles) r.problem(0, "Files", "", "missing; list the uninstaller and the main program at least");
    std::vector<FileLine> lines;
    std::map<int, ManifestFile> options;  // by line
    for (size_t i = 0; i < fileLines.size(); ++i) {
      const ManifestLine& f = fileLines[i];
      ManifestFile file;
      file.name = f.name;
      file.line = f.line;
      std::string source, option;
      // A line with a bad option is dropped whole; its problem is already filed.
      if (!readOption(f, source, option, file)) continue;
      if (i == 0) {
        // The uninstaller's name is checked here; other destinations are checked by
        // expandFileLines.
        std::string problem = checkPlainName(f.name);
        if (!problem.empty()) r.problem(f.line, "Files", f.name, "the name " + problem);
        checkUninstaller(f, source, option);
        m.files.push_back(file);
        continue;
      }
      if (source == "@uninstaller") {
        r.problem(f.line, "Files", f.name, "@uninstaller is the source of the first file only");
        continue;
      }
      if (source.empty()) {
        r.problem(f.line, "Files", f.name, "has no source; write NAME=PATH");
        continue;
      }
      for (char& c : source)
        if (c == '\\') c = '/';
      std::string destination = f.name;
      // Today's flat lines keep their meaning: the fifth file on goes to Samples.
      bool flat = destination.find('\\') == std::string::npos && source.back() != '/';
      if (flat && i >= 4) destination = "Samples\\" + destination;
      lines.push_back({f.line, destination, source});
      // Without its own method a file takes the product's compression, which is already final
      // because [Product] was read first.
      if (!file.ownMethod) file.method = m.compression;
      options[f.line] = file;
    }
    if (sawFiles && fileLines.size() < 2)
      r.problem(0, "Files", "", "lists no file after the uninstaller; at least the main program is needed");
    // Sources resolve against the manifest's folder, or "." when the path has none; each tree
    // problem is prefixed with the manifest path and [Files].
    FileTree tree = expandFileLines(lines, excludes, r.folder_.empty() ? std::string(".") : r.folder_);
    for (const std::string& p : tree.problems) r.problems.push_back(shownText(path + ": [Files] " + p));
    // Any expanded entry, file or folder, that compares equal to the uninstaller's name through
    // pathKey is refused.
    const std::u16string uninstaller = fileLines.empty() ? u"" : pathKey(fileLines[0].name);
    uint64_t total = 0;
    for (const TreeEntry& e : tree.entries) {
      if (!fileLines.empty() && pathKey(e.path) == uninstaller) {
        r.problem(e.line, "Files", e.path,
                  "lands on the uninstaller's path (line " + std::to_string(fileLines[0].line) + ")");
        continue;
      }
      if (e.folder) {
        m.tableFolders.push_back(e.path);
        continue;
      }
      // Every line given to expandFileLines has its options stored under the same line number, so
      // each entry finds its line's options.
      const ManifestFile& o = options[e.line];
      if (e.size > fileTableMaxBytes) {
        r.problem(e.line, "Files", e.path,
                  "source '" + e.source.string() + "' is " + std::to_string(e.size) +
                      " bytes; each file must be below 2 GiB (2147483648 bytes)");
        continue;
      }
      // Counts every file, stored ones too: this is both the 2 GiB total check and the automatic
      // progress total below.
      total += e.size;
      TableFile t;
      t.path = e.path;
      t.source = e.source.string();
      t.size = e.size;
      t.stored = o.stored;
      t.method = o.method;
      t.line = e.line;
      m.tableFiles.push_back(t);
    }
    // The main program: the file Program= names, else the first line after the
    // uninstaller's when it installs one program (the file today's products start).
    auto given = product.find("PROGRAM");
    // Program= is compared through pathKey with every entry, folders included, so that naming a
    // folder gets its own message.
    if (given != product.end() && !given->second.text.empty()) {
      const std::string& named = given->second.text;
      const std::u16string key = pathKey(backslashed(named));
      auto found = std::find_if(tree.entries.begin(), tree.entries.end(),
                                [&](const TreeEntry& e) { return pathKey(e.path) == key; });
      if (found == tree.entries.end())
        r.problem(given->second.line, "Product", "Program",
                  "'" + named + "' is no file that [Files] installs; give the main program's installed path, "
                  "such as bin\\app.exe");
      else if (found->folder)
        r.problem(given->second.line, "Product", "Program",
                  "'" + named + "' is a folder; give the main program's installed path, such as " +
                      found->path + "\\app.exe");
      else
        m.program = found->path;  // spelled as the table spells it
    } else if (lines.size() > 0 && lines[0].line == fileLines[1].line && lines[0].source.back() != '/') {
      for (const TreeEntry& e : tree.entries)
        if (e.line == lines[0].line && !e.folder && endsWithNoCase(e.path, ".exe")) m.program = e.path;
    }
    if (!m.program.empty()) m.texts.emplace_back("Program", m.program);
    // Its link is named by the product: the uninstaller's must be named otherwise.
    auto format = product.find("UNINSTALLLINKFORMAT");
    // A bare "%s" gives the uninstaller's shortcut the product's name, the same name the main
    // program's shortcut gets.
    if (!m.program.empty() && format != product.end() && sameNoCase(format->second.text, "%s"))
      r.problem(format->second.line, "Product", "UninstallLinkFormat",
                "'%s' gives the uninstaller's Start Menu shortcut the name of the main program's (" + m.program +
                    "), which it would replace");
    if (total > fileTableMaxBytes)
      r.problem(0, "Files", "",
                "the files together are " + std::to_string(total) +
                    " bytes; an installer holds at most 2 GiB (2147483647 bytes) of files");
    // Automatic progress with the table is the total of every table file, stored ones included,
    // held to 2147483647; the block at the end then finds the total already set.
    if (progressTotal < 0) progressTotal = int32_t(std::min<uint64_t>(total, 0x7FFFFFFF));
  } else {
    // Flat branch: each line is one file of the record. Names must be plain, unique without regard
    // to ASCII case, and fit fileNames together.
    if (!sawFiles) r.problem(0, "Files", "", "missing; list the uninstaller and the main program at least");
    std::map<std::string, int> seen;
    size_t namesBytes = 0;
    bool namesOverflow = false;
    for (size_t i = 0; i < fileLines.size(); ++i) {
      const ManifestLine& f = fileLines[i];
      ManifestFile file;
      file.name = f.name;
      file.line = f.line;
      std::string problem = checkPlainName(f.name);
      if (!problem.empty()) {
        r.problem(f.line, "Files", f.name, "the name " + problem);
        continue;
      }
      auto dup = seen.find(upperAscii(f.name));
      if (dup != seen.end()) {
        r.problem(f.line, "Files", f.name,
                  "is listed twice (first on line " + std::to_string(dup->second) +
                      "); names are compared without regard to case");
        continue;
      }
      seen[upperAscii(f.name)] = f.line;
      // The overflow is reported once, at the first name that does not fit, with the bytes counted
      // so far.
      namesBytes += fieldBytes(f.name);
      if (namesBytes > sizeof m.record.fileNames && !namesOverflow) {
        namesOverflow = true;
        r.problem(f.line, "Files", f.name,
                  "the names up to this one take " + std::to_string(namesBytes) +
                      " bytes with their terminators; all names together must fit in " +
                      std::to_string(sizeof m.record.fileNames));
      }
      // Estimated installed length: 22 characters of typicalProgramFiles, a '\', the install
      // folder, "\Samples" from the fifth file on, a '\' and the name. Folder Foo and app.exe give
      // 34. Only a warning.
      size_t pathLength = strlen(typicalProgramFiles) + 1 + strlen(m.record.installFolder) +
                          (i >= 4 ? strlen("\\Samples") : 0) + 1 + f.name.size();
      if (pathLength > 255)
        m.warnings.push_back(path + ":" + std::to_string(f.line) + ": [Files] " + f.name +
                             ": installed under " + typicalProgramFiles + " its path is " +
                             std::to_string(pathLength) +
                             " characters; the program's paths hold 255");

      std::string source, option;
      if (!readOption(f, source, option, file)) continue;
      if (i == 0) {
        // The installed copy of the program decides its mode by its own path.
        checkUninstaller(f, source, option);
        m.files.push_back(file);
        continue;
      }
      if (source == "@uninstaller") {
        r.problem(f.line, "Files", f.name, "@uninstaller is the source of the first file only");
        continue;
      }
      if (source.empty()) {
        r.problem(f.line, "Files", f.name, "has no source; write NAME=PATH");
        continue;
      }
      // The source must exist, be a regular file below 2^31 bytes, and open for reading; the size
      // is taken from stat.
      file.source = r.resolve(source);
      struct stat st;
      if (stat(file.source.c_str(), &st) != 0) {
        r.problem(f.line, "Files", f.name, "source '" + file.source + "' does not exist");
        continue;
      }
      if (!S_ISREG(st.st_mode)) {
        r.problem(f.line, "Files", f.name, "source '" + file.source + "' is not a regular file");
        continue;
      }
      if (uint64_t(st.st_size) >= (1ull << 31)) {
        r.problem(f.line, "Files", f.name,
                  "source '" + file.source + "' is " + std::to_string(st.st_size) +
                      " bytes; each file must be below 2 GiB (2147483648 bytes)");
        continue;
      }
      // The stream only proves the file can be opened; no byte is read here.
      std::ifstream probe(file.source, std::ios::binary);
      if (!probe) {
        r.problem(f.line, "Files", f.name, "source '" + file.source + "' cannot be read");
        continue;
      }
      file.size = uint64_t(st.st_size);
      if (!file.ownMethod) file.method = m.compression;
      m.files.push_back(file);
    }
    if (!productName.empty()) {
      std::vector<std::string> names;
      for (const ManifestLine& f : fileLines) names.push_back(f.name);
      auto it = product.find("UNINSTALLLINKFORMAT");
      std::string format = it == product.end() ? "Uninstall %s" : it->second.text;
      size_t second = 0;
      // second receives the index of the line whose shortcut name clashes; that line is the one
      // reported.
      std::string clash = checkShortcutNames(productName, format, names, &second);
      if (!clash.empty()) r.problem(fileLines[second].line, "Files", fileLines[second].name, clash);
    }
    if (sawFiles && fileLines.size() < 2)
      r.problem(0, "Files", "",
                "lists " + std::to_string(fileLines.size()) +
                    " file(s); at least two are needed: the uninstaller and the main program");
    // The file at index maxFiles is the first past the limit, so it is the one reported.
    if (int(fileLines.size()) > maxFiles)
      r.problem(fileLines[size_t(maxFiles)].line, "Files", fileLines[size_t(maxFiles)].name,
                "is file " + std::to_string(maxFiles + 1) + "; an installer holds at most " +
                    std::to_string(maxFiles) +
                    " files (its directory has 15 records: MAIN, the eight artwork images and one "
                    "per file after the uninstaller)");

  }

  // ---- [Artwork] --------------------------------------------------------------
  m.artwork.resize(8);
  std::vector<BitmapInfo> infos(8);
  std::vector<bool> usable(8, false);
  for (int i = 0; i < 8; ++i) {
    const art::ArtworkInfo& info = art::artworkInfo[i];
    ManifestArtwork& a = m.artwork[size_t(i)];
    auto it = artworkLines.find(info.name);
    if (it == artworkLines.end()) {
      a.bytes = art::artworkImage(info.name);
    } else {
      a.line = it->second.line;
      a.source = r.resolve(it->second.text);
      // No larger than verify checks: what mksetup builds, mksetup reads back.
      std::string unreadable = readWholeFile(a.source, pictureByteLimit, a.bytes);
      if (!unreadable.empty()) {
        r.problem(a.line, "Artwork", info.name, "'" + a.source + "' " + unreadable);
        continue;
      }
    }
    // Only images that pass checkBitmap are marked usable, so a broken image is not compared again
    // below.
    std::string problem = checkBitmap(a.bytes, &infos[size_t(i)]);
    if (!problem.empty()) {
      r.problem(a.line, "Artwork", info.name, "'" + a.source + "' " + problem);
      continue;
    }
    usable[size_t(i)] = true;
    const BitmapInfo& b = infos[size_t(i)];
    // Only images from the manifest are measured against the window's size; built-in ones are not.
    if (!a.source.empty() && (b.width != info.width || b.height != info.height))
      m.warnings.push_back(path + ":" + std::to_string(a.line) + ": [Artwork] " + info.name + ": '" +
                           a.source + "' is " + std::to_string(b.width) + " by " +
                           std::to_string(b.height) + "; the window makes room for " +
                           std::to_string(info.width) + " by " + std::to_string(info.height));
  }
  // The program draws every image that has a colour table through the palette and
  // the pixel format of the first such image, so they must all agree with it.
  int first = -1;
  // The first usable image with a colour table sets bit depth and table; images without one
  // (colours 0) are skipped. Each later one must match both exactly.
  for (int i = 0; i < 8; ++i) {
    if (!usable[size_t(i)] || infos[size_t(i)].colours == 0) continue;
    if (first < 0) {
      first = i;
      continue;
    }
    const BitmapInfo& a = infos[size_t(first)];
    const BitmapInfo& b = infos[size_t(i)];
    if (a.bitCount == b.bitCount && a.colourTable == b.colourTable) continue;
    const ManifestArtwork& mine = m.artwork[size_t(i)];
    const ManifestArtwork& theirs = m.artwork[size_t(first)];
    std::string firstName = std::string(art::artworkInfo[first].name) +
                            (theirs.source.empty() ? " (built in)" : " ('" + theirs.source + "')");
    std::string what = a.bitCount != b.bitCount ? "has " + std::to_string(b.bitCount) +
                                                      " bits per pixel where " + firstName +
                                                      " has " + std::to_string(a.bitCount)
                                                : "has a colour table that differs from that of " +
                                                      firstName;
    r.problem(mine.line, "Artwork", art::artworkInfo[i].name,
              "'" + (mine.source.empty() ? std::string("built-in image") : mine.source) + "' " + what +
                  "; all artwork with a colour table must share one table and one bit depth "
                  "(or be 24-bit), because the program draws them through one palette");
  }

  // ---- The record ----------------------------------------------------------------
  size_t at = 0;
  // Names of m.files are packed back to back with their terminators until one does not fit;
  // fileCount counts only the packed ones. With the table, m.files holds just the uninstaller.
  for (const ManifestFile& f : m.files) {
    if (at + fieldBytes(f.name) > sizeof m.record.fileNames) break;
    memcpy(m.record.fileNames + at, f.name.c_str(), fieldBytes(f.name));
    at += fieldBytes(f.name);
    ++m.record.fileCount;
  }
  // progressAuto is true only while no total has been set, either by ProgressTotal or by the
  // table's total.
  m.progressAuto = progressTotal < 0;
  if (progressTotal < 0) {
    uint64_t sum = 0;
    // Index 0 is the uninstaller, which is skipped, and stored files are not counted.
    for (size_t i = 1; i < m.files.size(); ++i)
      if (!m.files[i].stored) sum += m.files[i].size;
    if (sum > 0x7FFFFFFF) {
      auto it = product.find("PROGRESSTOTAL");
      r.problem(it == product.end() ? 0 : it->second.line, "Product", "ProgressTotal",
                "auto would be " + std::to_string(sum) +
                    ", beyond 2147483647; give a smaller number");
    }
    // The mask only matters for a sum already reported as too large, and in that case the throw
    // below stops the manifest from being returned.
    progressTotal = int32_t(sum & 0x7FFFFFFF);
  }
  m.record.progressTotal = progressTotal;

  // Warnings do not stop the build; any problem does, and the whole list is thrown together.
  if (!r.problems.empty()) throw ManifestError(r.problems);
  return m;
}

// A missing or unreadable path, a non-regular file, or one over 16 MiB becomes a one-problem
// ManifestError; the bytes then go to parseManifest unchanged.
Manifest loadManifest(const std::string& path) {
  std::vector<uint8_t> bytes;
  // A manifest is a few dozen lines; anything near this size is not one.
  const uint64_t manifestLimit = 16u << 20;
  std::string unreadable = readWholeFile(path, manifestLimit, bytes);
  if (!unreadable.empty())
    throw ManifestError({path + ": cannot read the manifest: it " + unreadable});
  return parseManifest(std::string(bytes.begin(), bytes.end()), path);
}

}  // namespace mksetup
