// `mksetup list --json` and `mksetup verify --json`: what the two commands show, as
// JSON documents for scripts. Their schemas are docs/mksetup-list.schema.json and
// docs/mksetup-verify.schema.json; texts follow the rules of json_writer.h (the
// record's texts and the entries' names one code point per byte).
//
//   list:   {"formatVersion": 1, "file", "size", "directory": {"offset", "count"},
//            "signature": {"offset", "size"} or null,
//            "entries": [{"index", "name", "kind", "mask", "offset", "storedSize",
//                         "extractedSize", "configPosition"}...],
//            "record": {"offset", the twelve texts by field name, "backgroundColor",
//                       "gradientColor", "progressTotal", "fileCount",
//                       "files": [{"index", "name", "folder", "entry", "role"}...]},
//            "problems": [...]}
//   verify: {"formatVersion": 1, "file", "ok", "size", "entries", "files",
//            "product": {"name", "version"}, "checksum": {"stored", "cover"},
//            "signature", "checked": [{"part", "detail"}...], "problems": [...]}
//
// What could not be read is null (directory, record, product, ...); problems is
// empty exactly when the installer is sound.
#pragma once

#include <string>

#include "tools/mksetup/examine/verify.h"

namespace mksetup {

// The document of `list --json` for the installer at path.
std::string listJson(const std::string& path, const Inspection& in);
// The document of `verify --json` for the installer at path.
std::string verifyJson(const std::string& path, const Inspection& in);

}  // namespace mksetup
