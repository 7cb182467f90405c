// The line protocol between `mksetup test` (Linux) and setupdriver.exe (the
// Windows program it runs under Wine): one request per line on the driver's
// standard input, one answer per line on its standard output, fields separated by
// tabs.
//
//   request   COMMAND <TAB> FIELD <TAB> FIELD ... <LF>
//   answer    ok <TAB> FIELD ... <LF>          what was asked
//             no <TAB> REASON <LF>             it could not be done, or is not there
//
// A field may hold any byte but NUL: tab, line feed, carriage return and backslash
// are written as \t, \n, \r and \\, so that a dialog's text with its line breaks, or
// a Windows path, is one field. Both halves include this header so that they escape
// alike; it uses nothing but std::string.
#pragma once

#include <string>
#include <vector>

namespace driverproto {

inline std::string escapeField(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

inline std::string unescapeField(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    char c = field[i];
    if (c != '\\' || i + 1 == field.size()) {
      out += c;
      continue;
    }
    char e = field[++i];
    out += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
  }
  return out;
}

// The fields of one line (without its line end), unescaped.
inline std::vector<std::string> splitLine(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(unescapeField(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// One line of fields, escaped, ended by a line feed.
inline std::string joinLine(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += '\t';
    line += escapeField(fields[i]);
  }
  return line + '\n';
}

}  // namespace driverproto
