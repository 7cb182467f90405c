/*
 * Renders a TestReport in two forms. reportTable lays out fixed columns for a terminal, and
 * reportJson writes the same content through JsonWriter. Both take their failure list from
 * TestReport::failures, which lists failed steps first and then each problem of a check. The table
 * goes through terminalLines as a whole at the end. In the JSON, the product name and version are
 * written as eight-bit texts.
 */
#include "tools/mksetup/test/test_report.h"

#include <cstdio>

#include "tools/mksetup/output/json_writer.h"
#include "tools/mksetup/output/terminal_text.h"

namespace mksetup {

namespace {

const char* resultName(StepResult r) {
  // Every value other than ok and failed prints as "skipped".
  return r == StepResult::ok ? "ok" : r == StepResult::failed ? "failed" : "skipped";
}

std::string seconds(int64_t milliseconds) {
  char text[32];
  // One decimal place: 1234 ms gives "1.2 s".
  snprintf(text, sizeof text, "%.1f s", double(milliseconds) / 1000.0);
  return text;
}

std::string padded(const std::string& text, size_t width) {
  // Pads to width, but a text already at or past width still gets one blank. "ok" at width 8
  // becomes "ok" plus six blanks; a 30-character name at 28 becomes 31 characters.
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

}  // namespace

std::string oneLine(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Carriage returns are dropped wherever they stand.
    if (text[i] == '\r') continue;
    if (text[i] != '\n') {
      out += text[i];
      continue;
    }
    size_t breaks = 0;
    while (i < text.size() && (text[i] == '\n' || text[i] == '\r')) breaks += text[i++] == '\n';
    // Steps back one, because the for loop's ++i would otherwise skip the character after the run.
    --i;
    out += breaks > 1 ? " / " : " ";
  }
  return out;
}

std::vector<std::string> TestReport::failures() const {
  std::vector<std::string> all;
  for (const TestStep& s : steps)
    if (s.result == StepResult::failed) all.push_back(s.name + ": " + s.detail);
  for (const TestCheck& c : checks)
    for (const std::string& p : c.problems) all.push_back(c.name + ": " + p);
  return all;
}

std::string reportTable(const TestReport& r) {
  std::string out = "mksetup test " + r.file;
  if (r.haveProduct) out += ": " + r.product + " " + r.version;
  out += r.win64 ? ", in a 64-bit Wine prefix\n\n" : ", in a 32-bit Wine prefix\n\n";
  // The header uses the same widths (28, 8, 9) as the rows, so the columns line up.
  out += "  " + padded("step", 28) + padded("result", 8) + padded("time", 9) + "detail\n";
  for (const TestStep& s : r.steps) {
    out += "  " + padded(s.name, 28) + padded(resultName(s.result), 8) +
           padded(s.result == StepResult::skipped ? "" : seconds(s.milliseconds), 9) + oneLine(s.detail) + "\n";
    // The 45 blanks cover the 28, 8 and 9 columns, so the picture path starts under the detail
    // column.
    if (!s.picture.empty()) out += "  " + std::string(45, ' ') + "picture: " + s.picture + "\n";
  }
  out += "\n  " + padded("check", 28) + padded("result", 8) + "detail\n";
  for (const TestCheck& c : r.checks)
    out += "  " + padded(c.name, 28) + padded(c.problems.empty() ? "ok" : "failed", 8) + c.detail + "\n";
  if (!r.left.empty()) {
    out += "\nleft behind:\n";
    for (const std::string& l : r.left) out += "  " + l + "\n";
  }
  std::vector<std::string> failures = r.failures();
  if (!r.kept.empty())
    out += "\nkept: " + r.kept + " (the Wine prefix in prefix/, the logs of Wine and Xvfb beside it)\n";
  // Passing depends only on the failure list; what was left behind counts only through the "left
  // behind" check's problems.
  if (failures.empty()) {
    out += "\npassed in " + seconds(r.milliseconds) + "\n";
  } else {
    out += "\nFAILED (" + std::to_string(failures.size()) + "):\n";
    for (const std::string& f : failures) out += "  - " + oneLine(f) + "\n";
  }
  // The product's texts, file names and what the windows under test said come from
  // the installer: escaped for the terminal.
  return terminalLines(out);
}

std::string reportJson(const TestReport& r) {
  JsonWriter j;
  j.beginObject();
  j.number("formatVersion", 1);
  j.text("file", r.file);
  std::vector<std::string> failures = r.failures();
  // "ok" and "failures" come from the same list, so "ok" is true exactly when "failures" is empty.
  j.boolean("ok", failures.empty());
  if (r.haveProduct) {
    j.beginObject("product", true);
    j.text("name", r.product, TextBytes::eightBit);
    j.text("version", r.version, TextBytes::eightBit);
    j.endObject();
  } else {
    j.null("product");
  }
  j.text("windows", r.win64 ? "64-bit" : "32-bit");
  j.number("milliseconds", r.milliseconds);
  j.beginArray("steps");
  for (const TestStep& s : r.steps) {
    // A null name writes an array element instead of a named member.
    j.beginObject(nullptr, true);
    j.text("name", s.name);
    j.text("result", resultName(s.result));
    j.number("milliseconds", s.milliseconds);
    j.text("detail", s.detail);
    // An empty picture path is written as null, never as "".
    if (s.picture.empty()) j.null("picture");
    else j.text("picture", s.picture);
    j.endObject();
  }
  j.endArray();
  j.beginArray("checks");
  for (const TestCheck& c : r.checks) {
    j.beginObject(nullptr, true);
    j.text("name", c.name);
    j.boolean("ok", c.problems.empty());
    j.text("detail", c.detail);
    j.beginArray("problems", true);
    for (const std::string& p : c.problems) j.text(nullptr, p);
    j.endArray();
    j.endObject();
  }
  j.endArray();
  j.beginArray("left");
  for (const std::string& l : r.left) j.text(nullptr, l);
  j.endArray();
  j.beginArray("failures");
  for (const std::string& f : failures) j.text(nullptr, f);
  j.endArray();
  // Empty folders become null, as the schema asks.
  if (r.pictures.empty()) j.null("pictures");
  else j.text("pictures", r.pictures);
  if (r.kept.empty()) j.null("kept");
  else j.text("kept", r.kept);
  j.endObject();
  return j.finish();
}

}  // namespace mksetup
