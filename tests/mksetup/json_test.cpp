// list --json and verify --json: the escaping of texts, and the documents of sound,
// signed and damaged installers checked by a JSON parser against their schemas
// (docs/) and against what the inspection found.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "mksetup_fixture.h"
#include "tools/mksetup/builder/builder.h"
#include "tools/mksetup/examine/verify.h"
#include "tools/mksetup/output/json_writer.h"

using namespace mksetuptest;
using namespace mksetup;

TEST(Json, StringsEscapeWhatJsonNeedsAndKeepEveryByte) {
  const auto eight = TextBytes::eightBit;
  const auto utf8 = TextBytes::utf8;
  // in is the raw input, bytes says how it is read, and out is the exact expected JSON text,
  // surrounding quotes included.
  const struct {
    std::string in;
    TextBytes bytes;
    std::string out;
  } cases[] = {
      {"Sample Setup", eight, "\"Sample Setup\""},
      {"say \"hi\" C:\\Program Files\\", eight, "\"say \\\"hi\\\" C:\\\\Program Files\\\\\""},
      {"\b\f\n\r\t", eight, "\"\\b\\f\\n\\r\\t\""},
      {std::string("a\0b\x01\x1f\x7f", 6), eight, "\"a\\u0000b\\u0001\\u001F\x7f\""},
      // 8-bit texts: every byte its own code point, even when it would read as UTF-8.
      {"Caf\xe9 \x80\x9f\xff", eight, "\"Caf\\u00E9 \\u0080\\u009F\\u00FF\""},
      {"Caf\xc3\xa9", eight, "\"Caf\\u00C3\\u00A9\""},
      // Paths and messages: well-formed UTF-8 kept, any other byte as an 8-bit text's.
      {"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", utf8, "\"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"Caf\xe9", utf8, "\"Caf\\u00E9\""},
      {"\xc0\xaf", utf8, "\"\\u00C0\\u00AF\""},                       // overlong '/'
      {"\xed\xa0\x80", utf8, "\"\\u00ED\\u00A0\\u0080\""},            // a surrogate
      {"\xf4\x90\x80\x80", utf8, "\"\\u00F4\\u0090\\u0080\\u0080\""},  // past U+10FFFF
      {"\xe2\x82", utf8, "\"\\u00E2\\u0082\""},                       // cut short at the end
      {"\xe2\x82x", utf8, "\"\\u00E2\\u0082x\""},                     // cut short in the middle
      {"\"\n\x01", utf8, "\"\\\"\\n\\u0001\""},
  };
  // The table shares one EXPECT_EQ, so SCOPED_TRACE labels a failing row with its input.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(jsonString(c.in, c.bytes), c.out);
  }
}

namespace {

// Wraps s in single quotes for a POSIX shell, writing each embedded quote as '\'' (close, escaped
// quote, reopen); for example it's becomes 'it'\''s'.
std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs mksetup with args, standard output into outPath; returns the exit status.
int runTool(const std::string& args, const std::string& outPath) {
  // Standard error goes to /dev/null, so outPath holds only what the tool writes as its document.
  // The result is -1 when the child did not exit normally, for instance when a signal killed it.
  int status = system((std::string(MKSETUP_PATH) + " " + args + " >" + outPath + " 2>/dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Validates the document at path against the schema and the expectations of
// check_json.py; returns its messages, empty when all holds.
std::string checkJson(const std::string& schema, const std::string& path, const std::vector<std::string>& expect) {
  // Every argument is quoted, so expectations such as entries.0.kind="stored", with their quotes
  // and tildes, reach the script intact.
  std::string command = "python3 " + shellQuote(std::string(SETUP_SOURCE_DIR) + "/tests/mksetup/check_json.py") + " " +
                        shellQuote(std::string(SETUP_SOURCE_DIR) + "/docs/" + schema) + " " + shellQuote(path);
  for (const std::string& e : expect) command += " " + shellQuote(e);
  // 2>&1 merges the script's errors into the captured text, so a failed check shows the script's
  // own explanation.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return "cannot run python3";
  std::string said;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) said.append(buffer, n);
  int status = pclose(p);
  // pclose gives the wait status. A nonzero exit or an abnormal end returns what the script
  // printed, or a fixed message when it printed nothing, so the EXPECT_EQ against "" never fails
  // with an empty diff.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return said.empty() ? "check_json.py failed" : said;
  return "";
}

// Lowercase hex, two digits per byte: "MAIN" gives "4d41494e". Fields with '~' expectations carry
// their raw bytes, 8-bit ones included, as plain ASCII on the command line.
std::string hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    // two holds two digits plus the terminator, and the unsigned char loop variable keeps bytes
    // from 0x80 up from printing as ffffffxx.
    snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

std::string number(int64_t v) { return std::to_string(v); }

}  // namespace

// Builds one sound installer and derives signed, halved and one-byte-damaged copies from it. list
// --json and verify --json then run on each, and the test checks the exit status and checks the
// document against its schema. Offsets, sizes and the checksum in the expectations come from
// inspectInstaller's reading of the sound file, not from fixed numbers.
TEST(Json, ListAndVerifyDocumentsMatchTheirSchemasAndTheInstaller) {
  // A sample whose texts hold what needs escaping: quotes, backslashes, control
  // characters and 8-bit bytes.
  std::string stub = testutil::tempPath("json-stub.exe");
  testutil::writeFile(stub, fakeStub());
  Manifest m = loadManifest(sampleProduct("json-sample"));
  // The title needs escaping for a quote, a backslash, a tab and 0x01, and holds 8-bit bytes. The
  // samples text holds a UTF-8 pair that, read as an 8-bit text, must come out as two code points.
  const std::string title = "Caf\xe9 \"1\" C:\\x\t\x01\x80\xff";
  const std::string samples = "\xc3\xa9 as two bytes";
  // Zeroing first clears whatever the manifest had put in the field beyond the new text.
  memset(m.record.titleLine1, 0, sizeof m.record.titleLine1);
  memcpy(m.record.titleLine1, title.data(), title.size());
  memset(m.record.samplesText, 0, sizeof m.record.samplesText);
  memcpy(m.record.samplesText, samples.data(), samples.size());
  std::string sound = testutil::tempPath("Json-Setup.exe");
  buildInstaller(m, stub, sound);
  Inspection in = inspectInstaller(sound);
  ASSERT_TRUE(in.problems.empty());
  const ArchiveEntry& main = in.directory.entries[0];
  const ArchiveEntry& file1 = in.directory.entries[9];  // compressed: its two sizes differ
  ASSERT_NE(int32_t(file1.storedSize), int32_t(file1.extractedSize));  // copies: the record is packed

  Bytes signedBytes = testutil::readFile(sound);
  // fakeSign alters the bytes in place and returns the table's offset, which the signed runs
  // expect as signature.offset.
  const uint32_t table = testutil::fakeSign(signedBytes);
  std::string signedPath = testutil::tempPath("Json-Signed.exe");
  testutil::writeFile(signedPath, signedBytes);
  Bytes cut = testutil::readFile(sound);
  cut.resize(cut.size() / 2);
  std::string cutPath = testutil::tempPath("Json-Cut.exe");
  testutil::writeFile(cutPath, cut);
  Bytes flipped = testutil::readFile(sound);
  // Flips bit 0x10 of the byte halfway into File1's stored data. The directory and record stay
  // readable, so list still reports them, yet both commands exit with 1 and verify reports no
  // checksum cover.
  flipped[file1.dataOffset + uint32_t(file1.storedSize) / 2] ^= 0x10;
  std::string flippedPath = testutil::tempPath("Json-Flipped.exe");
  testutil::writeFile(flippedPath, flipped);

  // Each run has a label, the arguments, the expected exit status, the schema file under docs/,
  // and the expectations passed to check_json.py.
  const struct {
    const char* what;
    std::string args;
    int status;
    const char* schema;
    std::vector<std::string> expect;
  } runs[] = {
      {"list, sound", "list --json " + sound, 0, "mksetup-list.schema.json",
       {"size=" + number(int64_t(in.directory.fileSize)), "directory.offset=" + number(int64_t(in.directory.directoryStart)),
        "directory.count=14", "signature=null", "entries.0.name~" + hex("MAIN"), "entries.0.kind=\"stored\"",
        "entries.0.configPosition=" + number(main.configPosition), "entries.1.configPosition=null",
        "entries.11.kind=\"stored\"", "entries.13.name~" + hex("File5"),
        "entries.9.offset=" + number(file1.dataOffset), "entries.9.storedSize=" + number(file1.storedSize),
        "entries.9.extractedSize=" + number(file1.extractedSize),
        "record.offset=" + number(in.record.configOffset), "record.productName~" + hex("Sample"),
        "record.titleLine1~" + hex(title), "record.samplesText~" + hex(samples),
        "record.backgroundColor=\"#0000FF\"", "record.progressTotal=" + number(in.record.progressTotal),
        "record.fileCount=6", "record.files.0.entry=null", "record.files.0.role=\"uninstaller\"",
        "record.files.1.role=\"program\"", "record.files.4.folder=\"Samples\"", "record.files.5.entry=\"File5\"",
        "record.files.5.name~" + hex("second.txt"), "problems=[]"}},
      {"verify, sound", "verify --json " + sound, 0, "mksetup-verify.schema.json",
       {"ok=true", "entries=14", "files=6", "product.name~" + hex("Sample"), "product.version~" + hex("1.0"),
        "checksum.stored=" + number(in.checksum), "checksum.cover=\"wholeFile\"", "signature=null",
        "checked.0.part=\"checksum\"", "checked.1.part=\"directory\"", "checked.4.part=\"files\"", "problems=[]"}},
      {"list, signed", "list --json " + signedPath, 0, "mksetup-list.schema.json",
       {"signature.offset=" + number(table), "signature.size=1488", "problems=[]"}},
      {"verify, signed", "verify --json " + signedPath, 0, "mksetup-verify.schema.json",
       {"ok=true", "signature.offset=" + number(table), "checked.1.part=\"signature\"",
        "checksum.cover=\"wholeFile\""}},
      {"list, cut in half", "list --json " + cutPath, 1, "mksetup-list.schema.json",
       {"size=" + number(int64_t(cut.size())), "directory=null", "entries=[]", "record=null", "signature=null"}},
      {"verify, cut in half", "verify --json " + cutPath, 1, "mksetup-verify.schema.json",
       {"ok=false", "entries=null", "product=null", "checksum.cover=null"}},
      {"list, a flipped byte in File1", "list --json " + flippedPath, 1, "mksetup-list.schema.json",
       {"directory.count=14", "record.titleLine1~" + hex(title)}},
      {"verify, a flipped byte in File1", "verify --json " + flippedPath, 1, "mksetup-verify.schema.json",
       {"ok=false", "checksum.cover=null", "product.name~" + hex("Sample")}},
  };
  // Every run reuses out.json; the shell's > truncates it, so a run that writes nothing cannot
  // pass on an earlier run's document.
  for (const auto& r : runs) {
    SCOPED_TRACE(r.what);
    std::string out = testutil::tempPath("out.json");
    EXPECT_EQ(runTool(r.args, out), r.status);
    EXPECT_EQ(checkJson(r.schema, out, r.expect), "");
  }
  // A usage error says so on standard error and writes no document.
  std::string out = testutil::tempPath("usage.json");
  // list --json without an installer must exit with 2, and the empty file shows nothing went to
  // standard output.
  EXPECT_EQ(runTool("list --json", out), 2);
  EXPECT_TRUE(testutil::readFile(out).empty());
}
