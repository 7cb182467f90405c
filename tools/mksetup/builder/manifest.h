// The product manifest: an INI file that says what an installer holds.
//
//   [Product]                    texts, folders and colours of the record
//   Name=Sample
//   Version=1.0
//   Compression=lzma             optional: lzhuf (the default), lzma (also lzma/max) or
//                                lzma/fast, for the files; lzma/fast is the default of
//                                a product with the file table
//   Program=bin\app.exe          optional: the main program's installed path (below)
//   Solid=yes                    optional: yes or no (the default); yes packs the LZMA
//                                files of any size in solid groups of up to 16 MB, which
//                                needs the file table (builder/table_pack.h)
//   ...
//   [Files]                      in install order; the first is the uninstaller
//   uninst.exe=@uninstaller
//   app.exe=app/app.exe
//   readme.txt=readme.txt, stored
//   data.bin=data.bin, compressed  (even if it does not get smaller; without an option a
//                                   file is compressed only when that makes it smaller)
//   big.dll=big.dll, lzma          (this file's method, whatever [Product] says; also
//                                   lzma/fast, lzma/max, lzhuf, or "compressed lzma" to
//                                   keep it compressed)
//   bin\=dist/bin/               a folder, recursively, under bin\ (the file table)
//   \=dist/                      a folder straight into the installation folder
//   docs\guide.txt=src/guide.txt  one file into a sub-folder
//   Exclude=*.pdb                leaves matching names out of the folder lines
//   [Artwork]                    optional: replaces built-in window images
//   LOGO=art/logo.bmp
//
// Paths are relative to the manifest's folder. A ';' at the start of a line or
// after a blank starts a comment; a value in double quotes keeps its blanks and
// semicolons. Section and key names are matched without regard to case.
//
// A product beyond the directory's limits (more files than it holds, a file in a
// sub-folder, a folder line, Exclude=, a file name outside ASCII or the names past
// their 512 bytes, a product text longer than its field or outside ASCII), or one
// that asks for Solid=yes, is built with the file table (archive/file_table.h): `extension` is set, the record holds
// only the uninstaller's name and the texts cut to ASCII, and `texts` the whole
// values for the PRODUCT entry. Every other product reads exactly as before.
//
// The main program gets the Start Menu link named after the product, the Startup
// link, the uninstall entry's icon and the finish dialog's "Run". Within today's
// limits it is the first file after the uninstaller, and Program= may only name
// that file (any other needs the table). With the table it is the file Program=
// names (a file of [Files], compared as Windows compares names; a folder or no file
// is refused); without Program= the first line after the uninstaller's when that
// line installs one file ending in ".exe"; else there is none.
//
// Everything is checked when the manifest is read, before anything is written: a
// bad manifest produces every problem found, each naming the file, the line, the
// key and what is allowed.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "startup/config_record.h"

namespace mksetup {

// The installer's directory has 15 usable records: "MAIN", the eight window
// images and one per file after the uninstaller (whose content the program
// assembles itself from "MAIN" and the images).
const int directoryRecords = 15;
const int maxFiles = directoryRecords - 9 + 1;
// Entry offsets are positioned with a signed 32-bit distance.
const uint64_t maxInstallerBytes = 0x7FFFFFFF;

// How files are compressed: the block codec every installer has (codec/codec.h), or
// LZMA (codec/lzma_entry.h) at its smallest ("lzma", also spelt "lzma/max") or its
// fast setting ("lzma/fast", builder/lzma_pack.h). Window images always take the
// block codec: the installed uninstaller carries them as they are.
enum class Compression { lzhuf, lzma, lzmaFast };

inline bool isLzma(Compression c) { return c != Compression::lzhuf; }

struct ManifestFile {
  std::string name;    // as installed
  std::string source;  // path of the data; empty for the uninstaller
  bool stored = false; // ", stored": kept as it is
  bool alwaysCompressed = false;  // ", compressed": compressed even when that does not make
                                  // it smaller (the installer's progress bar and Cancel
                                  // work only while a compressed file is written)
  Compression method = Compression::lzhuf;  // [Product] Compression=, or the file's own
  bool ownMethod = false;                    // the file line names its method
  int line = 0;
  uint64_t size = 0;
};

// A file of a product built with the file table, in table order.
struct TableFile {
  std::string path;    // installed path, '\'-separated, UTF-8
  std::string source;
  uint64_t size = 0;
  bool stored = false;
  Compression method = Compression::lzma;
  int line = 0;
};

struct ManifestArtwork {
  std::string source;  // empty: the built-in image
  int line = 0;
  std::vector<uint8_t> bytes;
};

struct Manifest {
  std::string path;
  ConfigRecord record;                 // complete, progressTotal resolved
  bool progressAuto = false;           // ProgressTotal=auto: the build sets it to the bytes of
                                       // the files that end up compressed
  std::vector<ManifestFile> files;     // files[0] is the uninstaller
  std::vector<ManifestArtwork> artwork;  // eight, in display order
  Compression compression = Compression::lzhuf;  // [Product] Compression=
  std::vector<std::string> warnings;   // worth saying, not worth refusing
  bool extension = false;              // built with the file table (above)
  std::vector<std::string> tableFolders;  // every folder of the product, parents first
  std::vector<TableFile> tableFiles;   // with the extension, the files after the uninstaller
  std::vector<std::pair<std::string, std::string>> texts;  // with the extension: PRODUCT key, whole value
  std::string extensionReason;         // why the extension is used, for the summary
  bool solid = false;                  // Solid=yes: with the extension, every LZMA file may
                                       // join a solid group (builder/table_pack.h)
  std::string program;                 // with the extension: the main program's path in the
                                       // table (also in texts as Program); empty: none
};

class ManifestError : public std::runtime_error {
 public:
  explicit ManifestError(const std::vector<std::string>& problems);
  std::vector<std::string> problems;
};

// Reads and checks the manifest at path, and the files and images it names.
Manifest loadManifest(const std::string& path);

// Parses manifest text as if read from path (whose folder anchors relative paths).
Manifest parseManifest(const std::string& text, const std::string& path);

}  // namespace mksetup
