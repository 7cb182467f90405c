// Text from an installer as a terminal may show it. An installer from a stranger
// can carry any bytes in its entry names and record texts; written raw, an escape
// sequence among them would move the cursor, retitle the window or rewrite what is
// already on the screen. Every line a person reads (list, verify, extract and the
// messages that name what a file holds) goes through here; JSON has its own
// escaping (json_writer.h).
#pragma once

#include <string>

#include "tools/mksetup/output/json_writer.h"

namespace mksetup {

// text with every byte a terminal could take for a command written as \xNN: the
// control characters (below 0x20, and 0x7F) always. eightBit (the record's texts,
// the entries' names) also escapes every byte from 0x80 up, since their code page
// is not this terminal's; utf8 (paths, messages) keeps well-formed UTF-8 but for
// the C1 controls (U+0080 to U+009F) and the characters that reorder or break a
// line (U+2028, U+2029, U+202A to U+202E, U+2066 to U+2069), written as \u{XXXX}.
std::string terminalText(const std::string& text, TextBytes bytes = TextBytes::utf8);

// The same for a text of several lines: its line ends stay.
std::string terminalLines(const std::string& text);

}  // namespace mksetup
