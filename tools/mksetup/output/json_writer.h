// JSON for scripts, written by hand: the host tool needs only to write it, and the
// one rule that matters, the escaping of strings, is kept here and tested.
//
// Text comes in two kinds of bytes:
//
//   eightBit  the record's texts and the entries' names: 8-bit ANSI bytes whose
//             code page is the one of the Windows that runs the installer. Each
//             byte becomes the code point of the same value (U+0000 to U+00FF), so
//             that a script gets the exact bytes back with s.encode("latin-1").
//   utf8      paths and messages: valid UTF-8 sequences are kept as they are; any
//             other byte is written as eightBit would write it.
//
// Either way the output is valid UTF-8 JSON: '"' and '\' are escaped, control
// characters below 0x20 are \b \f \n \r \t or \u00XX, every byte of 0x80 and above
// that is not kept as UTF-8 is \u00XX.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mksetup {

enum class TextBytes { eightBit, utf8 };

// The JSON string literal of text, quotes included.
std::string jsonString(const std::string& text, TextBytes bytes);

// Builds one JSON document: objects and arrays opened and closed in order, members
// given by key inside objects and without one (nullptr) inside arrays. A container
// opened oneLine keeps its members, and everything inside it, on one line; others
// put each member on a line of its own, indented by two spaces per level.
class JsonWriter {
 public:
  void beginObject(const char* key = nullptr, bool oneLine = false);
  void endObject();
  void beginArray(const char* key = nullptr, bool oneLine = false);
  void endArray();
  void text(const char* key, const std::string& value, TextBytes bytes = TextBytes::utf8);
  void number(const char* key, int64_t value);
  void boolean(const char* key, bool value);
  void null(const char* key);
  // The document, ended by a newline, once every container is closed.
  std::string finish();

 private:
  struct Level {
    bool oneLine;
    bool empty;
  };
  void member(const char* key);  // the separator, the indentation and the key
  void close(char bracket);
  std::string out_;
  std::vector<Level> open_;
};

}  // namespace mksetup
