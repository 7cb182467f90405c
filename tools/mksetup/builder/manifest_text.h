// A manifest's bytes as text. Editors save INI files in more than one way: UTF-8
// with or without a byte order mark, ANSI, or UTF-16 with a byte order mark
// (Notepad's "Unicode"), with CR LF, LF or CR line ends. The reader takes them all
// as UTF-8 with "\n" line ends; what it cannot take as text it refuses in one line
// instead of a line of garbage per line of the file.
#pragma once

#include <string>

namespace mksetup {

// Puts the text of bytes into text: UTF-8 (a byte order mark dropped) as it is,
// UTF-16 of either byte order with its byte order mark converted to UTF-8, every
// CR LF and lone CR made "\n". Returns an empty string, or why the bytes are not a
// manifest: UTF-32, UTF-16 without its byte order mark, UTF-16 cut or with a broken
// character, or a NUL anywhere (each names where).
std::string manifestText(const std::string& bytes, std::string& text);

// A piece of a text fit to show in a message: control characters as \xNN.
std::string shownText(const std::string& text);

}  // namespace mksetup
