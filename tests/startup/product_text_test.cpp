/*
 * Checks the product texts kept in shared state: set by key, written out as one Key=value line
 * each, and parsed back. A parse either takes a whole entry or changes nothing, and keys and
 * setters refuse what the format cannot hold. The fixture resets the texts before and after each
 * test, since every test reads and writes the same state.
 */
#include "startup/product_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ProductTextTest : public ::testing::Test {
 protected:
  void SetUp() override { productTextReset(); }
  void TearDown() override { productTextReset(); }
  // Passes the string's own length, so entries with an embedded NUL reach the parser whole.
  static int parse(const std::string& entry) {
    return productTextParse(entry.data(), (uint32_t)entry.size());
  }
};

TEST_F(ProductTextTest, AnEntryWrittenReadsBackWhole) {
  const std::string name = std::string(98, 'x') + "Пр";  // 100 characters, 102 bytes
  ASSERT_TRUE(productTextSet(productName, name.data(), (uint32_t)name.size()));
  ASSERT_TRUE(productTextSet(productVersion, "12.4.0-beta.3", 13));
  ASSERT_TRUE(productTextSet(productPublisher, "Ünïcode 出版社", (uint32_t)strlen("Ünïcode 出版社")));
  const std::string program = "Программа\\app.exe";
  ASSERT_TRUE(productTextSet(productProgram, program.data(), (uint32_t)program.size()));
  char entry[4096];
  const uint32_t length = productTextWrite(entry, sizeof entry);
  ASSERT_GT(length, 0u);
  // Texts come out in a fixed key order, each line ending in a newline, and empty ones such as the
  // app id and URL here are left out.
  EXPECT_EQ(std::string(entry, length),
            "Name=" + name + "\nVersion=12.4.0-beta.3\nPublisher=Ünïcode 出版社\nProgram=" + program + "\n");
  productTextReset();
  EXPECT_STREQ(productText(productName), "");
  // Parsing after the reset must restore every text byte for byte, multi-byte UTF-8 included.
  ASSERT_TRUE(productTextParse(entry, length));
  EXPECT_EQ(productText(productName), name);
  EXPECT_STREQ(productText(productVersion), "12.4.0-beta.3");
  EXPECT_STREQ(productText(productAppId), "");
  EXPECT_EQ(productText(productProgram), program);
  // Too little room: nothing is claimed written.
  EXPECT_EQ(productTextWrite(entry, length - 1), 0u);
}

TEST_F(ProductTextTest, AnEntryOverridesOnlyTheTextsItHolds) {
  ASSERT_TRUE(productTextSet(productName, "Old", 3));
  ASSERT_TRUE(productTextSet(productAppId, "OldKey", 6));
  // An unknown key (a later version's text) is passed over, a value may hold "=".
  ASSERT_TRUE(parse("Future=whatever\nName=New=Name\nURL=https://example.com/?a=b\n"));
  EXPECT_STREQ(productText(productName), "New=Name");
  EXPECT_STREQ(productText(productUrl), "https://example.com/?a=b");
  // A key the entry does not name keeps its earlier value.
  EXPECT_STREQ(productText(productAppId), "OldKey");
  // An empty entry is accepted.
  EXPECT_TRUE(parse(""));
}

TEST_F(ProductTextTest, ADamagedEntryChangesNothing) {
  ASSERT_TRUE(productTextSet(productName, "Kept", 4));
  const std::string tooLong = "Name=" + std::string(productTextMaxBytes + 1, 'a') + "\n";
  const std::string longest = "Name=" + std::string(productTextMaxBytes, 'a') + "\n";
  const struct {
    std::string entry;
    const char* why;
  } cases[] = {
      {"Name=New", "no final newline"},
      {"Version=1\nName=New\nName=Again\n", "a key twice"},
      {"Version=1\nNameNew\n", "no equals sign"},
      {"=x\nName=New\n", "an empty key"},
      {"Name=New\r\n", "a carriage return in the value"},
      {"Name=Ne\x01w\n", "a control character"},
      {"Name=Ne\x7Fw\n", "DEL"},
      {"Name=\xC3\n", "a cut UTF-8 sequence"},
      {"Name=\xC0\xAF\n", "an overlong sequence"},
      {"Name=\xED\xA0\x80\n", "an encoded surrogate"},
      {std::string("Name=a\0b\n", 9), "a NUL"},
      {tooLong, "a value past the limit"},
  };
  for (const auto& c : cases) {
    // Each kind of damage rejects the entry as a whole: a Version line that comes before the fault
    // is not applied either, and Name keeps "Kept".
    EXPECT_FALSE(parse(c.entry)) << c.why;
    EXPECT_STREQ(productText(productName), "Kept") << c.why;
    EXPECT_STREQ(productText(productVersion), "") << c.why;
  }
  // A value of exactly productTextMaxBytes bytes is still accepted, while one byte more was
  // refused above.
  EXPECT_TRUE(parse(longest));
  EXPECT_EQ(strlen(productText(productName)), productTextMaxBytes);
}

TEST_F(ProductTextTest, KeysAndSettersRefuseWhatTheyCannotHold) {
  for (int key = 0; key < productKeyCount; ++key) {
    const char* name = productKeyName(key);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(productKeyFind(name, (uint32_t)strlen(name)), key);
  }
  EXPECT_EQ(productKeyName(productKeyCount), nullptr);
  EXPECT_EQ(productKeyFind("name", 4), -1);  // keys are exact
  EXPECT_EQ(productKeyFind("Nam", 3), -1);
  EXPECT_FALSE(productTextSet(productKeyCount, "x", 1));
  // A value holding a newline is refused, since it would break the one-line-per-key format.
  EXPECT_FALSE(productTextSet(productName, "a\nb", 3));
  // An out-of-range key reads as an empty string rather than failing.
  EXPECT_STREQ(productText(-1), "");
}

}  // namespace
