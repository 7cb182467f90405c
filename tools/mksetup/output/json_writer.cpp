/*
 * Turns values into JSON text. jsonString escapes one string, and JsonWriter appends to out_ while
 * the open_ stack holds, for each open container, whether it is one-line and whether it is still
 * empty. Every value first goes through member(), which writes the comma, the newline and
 * indentation and the key, and close() writes the closing bracket on its own line when needed.
 * Containers must be closed in the reverse order of opening before finish() appends the final
 * newline.
 */
#include "tools/mksetup/output/json_writer.h"

#include <cstdio>

namespace mksetup {

namespace {

// The length of the well-formed UTF-8 sequence that starts at text[i], or 0 when
// the byte there starts none (overlong forms and surrogates included).
size_t utf8Sequence(const std::string& text, size_t i) {
  // Past the end, at yields 0, which no continuation range accepts, so a sequence cut short by the
  // end of text yields 0 instead of reading beyond it.
  auto at = [&](size_t k) { return i + k < text.size() ? uint8_t(text[i + k]) : 0; };
  auto continuation = [&](size_t k, uint8_t low = 0x80, uint8_t high = 0xBF) {
    return at(k) >= low && at(k) <= high;
  };
  const uint8_t b = at(0);
  // C0 and C1 would start overlong two-byte forms, so they start nothing.
  if (b >= 0xC2 && b <= 0xDF) return continuation(1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    // After E0 the second byte must be at least A0, which rejects overlong forms; after ED it must
    // be at most 9F, which rejects surrogates. ED A0 80 is therefore escaped byte by byte.
    const uint8_t low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
    return continuation(1, low, high) && continuation(2) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    // After F0 the second byte must be at least 90, which rejects overlong forms; after F4 it must
    // be at most 8F, which keeps code points at or below U+10FFFF.
    const uint8_t low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

void escapeByte(std::string& out, uint8_t b) {
  char hex[8];
  snprintf(hex, sizeof hex, "\\u%04X", unsigned(b));
  out += hex;
}

}  // namespace

std::string jsonString(const std::string& text, TextBytes bytes) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t b = uint8_t(text[i]);
    // The short escapes are tried first, and continue skips the general handling below.
    switch (b) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (b < 0x20) {
      escapeByte(out, b);
    } else if (b < 0x80) {
      out += char(b);
    } else if (size_t n = bytes == TextBytes::utf8 ? utf8Sequence(text, i) : 0) {
      out.append(text, i, n);
      i += n - 1;
    } else {
      escapeByte(out, b);
    }
  }
  return out + "\"";
}

void JsonWriter::member(const char* key) {
  // The root value has no enclosing level, so it gets no separator or indentation.
  if (!open_.empty()) {
    Level& level = open_.back();
    if (!level.empty) out_ += ',';
    if (level.oneLine) {
      if (!level.empty) out_ += ' ';
    } else {
      out_ += '\n';
      // The indent counts the current level, which is already on the stack: a member of the root
      // object gets two spaces.
      out_.append(2 * open_.size(), ' ');
    }
    level.empty = false;
  }
  // Keys are always escaped as utf8.
  if (key) out_ += jsonString(key, TextBytes::utf8) + ": ";
}

void JsonWriter::beginObject(const char* key, bool oneLine) {
  member(key);
  out_ += '{';
  // A container inside a one-line container is one-line too; every new level starts empty.
  open_.push_back({oneLine || (!open_.empty() && open_.back().oneLine), true});
}

void JsonWriter::beginArray(const char* key, bool oneLine) {
  member(key);
  out_ += '[';
  open_.push_back({oneLine || (!open_.empty() && open_.back().oneLine), true});
}

// Needs a matching open container. An empty container closes right after its opening bracket
// ("[]"); a filled multi-line one puts its bracket on a new line at the parent's indentation.
void JsonWriter::close(char bracket) {
  const Level level = open_.back();
  open_.pop_back();
  if (!level.empty && !level.oneLine) {
    out_ += '\n';
    out_.append(2 * open_.size(), ' ');
  }
  out_ += bracket;
}

void JsonWriter::endObject() { close('}'); }
void JsonWriter::endArray() { close(']'); }

void JsonWriter::text(const char* key, const std::string& value, TextBytes bytes) {
  member(key);
  out_ += jsonString(value, bytes);
}

void JsonWriter::number(const char* key, int64_t value) {
  member(key);
  out_ += std::to_string(value);
}

void JsonWriter::boolean(const char* key, bool value) {
  member(key);
  out_ += value ? "true" : "false";
}

void JsonWriter::null(const char* key) {
  member(key);
  out_ += "null";
}

std::string JsonWriter::finish() { return out_ + "\n"; }

}  // namespace mksetup
