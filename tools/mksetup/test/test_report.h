// What `mksetup test` found: the steps a user takes through the installer and the
// uninstaller, the checks of what landed and of what was left, and every failure
// by name. Printed as a table, or with --json as one document whose schema is
// docs/mksetup-test.schema.json:
//
//   {"formatVersion": 1, "file", "ok", "product": {"name", "version"} or null,
//    "windows": "32-bit" | "64-bit", "milliseconds",
//    "steps":  [{"name", "result": "ok" | "failed" | "skipped", "milliseconds",
//                "detail", "picture": path or null}...],
//    "checks": [{"name", "ok", "detail", "problems": [...]}...],
//    "left":   [what the uninstaller, or a failed installation, left behind...],
//    "failures": [every failed step and every problem, each a sentence...],
//    "pictures": folder or null, "kept": folder or null}
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mksetup {

enum class StepResult { ok, failed, skipped };

struct TestStep {
  std::string name;
  StepResult result = StepResult::ok;
  int64_t milliseconds = 0;
  std::string detail;   // what was seen; for a failure, what went wrong
  std::string picture;  // the screenshot's path, or empty
};

struct TestCheck {
  std::string name;
  std::string detail;                 // what was checked
  std::vector<std::string> problems;  // empty: it holds
};

struct TestReport {
  std::string file;  // the installer, as given
  bool haveProduct = false;
  std::string product, version;  // 8-bit texts of the record
  bool win64 = false;
  int64_t milliseconds = 0;
  std::vector<TestStep> steps;
  std::vector<TestCheck> checks;
  std::vector<std::string> left;
  std::string pictures, kept;  // folders, or empty

  // Every failed step ("name: detail"), then every problem of a check ("name:
  // problem").
  std::vector<std::string> failures() const;
  bool ok() const { return failures().empty(); }
};

// The summary for a terminal: the steps, the checks, what was left, the failures.
std::string reportTable(const TestReport& report);
// The same as a JSON document.
std::string reportJson(const TestReport& report);

// A dialog's text on one line: paragraph breaks as " / ", other line breaks as
// blanks.
std::string oneLine(const std::string& text);

}  // namespace mksetup
