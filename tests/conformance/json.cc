/*
 * Reads the suite's expected-data JSON into a Json tree. parse_json hands the text to a Reader,
 * which walks it by recursive descent with one byte cursor. Objects keep their members in file
 * order as name/value pairs, arrays keep their elements, strings are decoded to UTF-8, and numbers
 * and literals keep their spelling. Any error throws a Failure, which parse_json catches and turns
 * into a failed Result such as "expected ':' at byte 7".
 */
#include "json.h"

#include <cstdint>

namespace corvel::conformance {
namespace {

// Thrown only inside Reader; offset is the cursor's byte index when the error was found.
struct Failure {
  std::size_t offset;
  const char* what;
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // The whole text must be one value with only blanks after it: for "{} x" the object ends at byte
  // 2, the blanks end at byte 3, and the read fails there.
  Json read_document() {
    Json value = read_value(0);
    skip_blanks();
    if (at_ < text_.size()) {
      fail("text after the value");
    }
    return value;
  }

 private:
  // Deep enough for every file of the suite, shallow enough to keep the stack small.
  static constexpr int kMaxDepth = 200;

  // The offset comes from at_, so a caller that moves the cursor back before failing sets the byte
  // the message names.
  [[noreturn]] void fail(const char* what) const { throw Failure{at_, what}; }

  void skip_blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  // Blanks are skipped first, so any whitespace may come before punctuation.
  bool eat(char c) {
    skip_blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  void expect(char c, const char* what) {
    if (!eat(c)) {
      fail(what);
    }
  }

  // The top value has depth 0, and each container passes depth + 1 to its children.
  Json read_value(int depth) {
    if (depth > kMaxDepth) {
      fail("nesting too deep");
    }
    skip_blanks();
    if (at_ == text_.size()) {
      fail("missing value");
    }
    Json value;
    const char c = text_[at_];
    if (c == '{') {
      value.type = Json::Type::Object;
      ++at_;
      // An empty object is handled apart, because the loop below needs a key.
      if (eat('}')) {
        return value;
      }
      do {
        skip_blanks();
        std::string key = read_string();
        expect(':', "expected ':'");
        // A repeated key is kept twice, and find returns the first one.
        value.members.emplace_back(std::move(key), read_value(depth + 1));
      } while (eat(','));
      expect('}', "expected ',' or '}'");
    } else if (c == '[') {
      value.type = Json::Type::Array;
      ++at_;
      if (eat(']')) {
        return value;
      }
      do {
        value.elements.push_back(read_value(depth + 1));
      } while (eat(','));
      expect(']', "expected ',' or ']'");
    } else if (c == '"') {
      value.type = Json::Type::String;
      value.text = read_string();
    } else {
      // A number or a literal: kept as spelled, the run of characters that may belong to one.
      const std::size_t begin = at_;
      // Lowercase letters are taken along so that literals are read by the same scan: "true,"
      // stops at the comma. The digits of a number are not checked beyond its first character.
      while (at_ < text_.size() &&
             (std::string_view("+-.eE").find(text_[at_]) != std::string_view::npos ||
              (text_[at_] >= '0' && text_[at_] <= '9') ||
              (text_[at_] >= 'a' && text_[at_] <= 'z'))) {
        ++at_;
      }
      value.text = std::string(text_.substr(begin, at_ - begin));
      if (value.text == "true" || value.text == "false" || value.text == "null") {
        value.type = Json::Type::Literal;
      } else if (!value.text.empty() &&
                 (value.text[0] == '-' || (value.text[0] >= '0' && value.text[0] <= '9'))) {
        value.type = Json::Type::Number;
      } else {
        // Moves the cursor back so the error names the start of the run.
        at_ = begin;
        fail("unknown value");
      }
    }
    return value;
  }

  std::uint32_t read_hex4() {
    // at_ never passes the end of the text, so this subtraction cannot wrap.
    if (text_.size() - at_ < 4) {
      fail("short \\u escape");
    }
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[at_++];
      code <<= 4;
      if (h >= '0' && h <= '9') {
        code |= static_cast<std::uint32_t>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        code |= static_cast<std::uint32_t>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        code |= static_cast<std::uint32_t>(h - 'A' + 10);
      } else {
        fail("bad hex digit");
      }
    }
    return code;
  }

  // For example, 0x20AC is below 0x10000, so it takes three bytes: 0xE0|2 = 0xE2, 0x80|(0x82 &
  // 0x3F) = 0x82, and 0x80|0x2C = 0xAC.
  static void append_utf8(std::uint32_t code, std::string& out) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // A string at the cursor, its quotes included; gives the decoded text.
  std::string read_string() {
    if (at_ == text_.size() || text_[at_] != '"') {
      fail("expected '\"'");
    }
    ++at_;
    std::string out;
    while (true) {
      if (at_ == text_.size()) {
        fail("unterminated string");
      }
      const char c = text_[at_++];
      if (c == '"') {
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        fail("control character in string");
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ == text_.size()) {
        fail("unterminated escape");
      }
      const char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::uint32_t code = read_hex4();
          // A low surrogate is only valid as the second half of a pair, so one found first is an
          // error.
          if (code >= 0xDC00 && code <= 0xDFFF) {
            fail("low surrogate without a high one");
          }
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (text_.substr(at_, 2) != "\\u") {
              fail("high surrogate without a low one");
            }
            at_ += 2;
            const std::uint32_t low = read_hex4();
            if (low < 0xDC00 || low > 0xDFFF) {
              fail("high surrogate without a low one");
            }
            // For example, high 0xD801 and low 0xDC37 give 0x10000 + (1 << 10) + 0x37 = 0x10437.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(code, out);
          break;
        }
        default:
          // Steps back so the error offset names the escape letter, not the byte after it.
          --at_;
          fail("unknown escape");
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

// A linear scan over the members in file order; nullptr when no member has the name, and also for
// arrays and scalars, which have no members.
const Json* Json::find(std::string_view key) const {
  for (const auto& [name, value] : members) {
    if (name == key) {
      return &value;
    }
  }
  return nullptr;
}

// Failure never leaves this function; each parse error becomes the Result's message.
Result<Json> parse_json(std::string_view text) {
  try {
    return Reader(text).read_document();
  } catch (const Failure& failure) {
    return Result<Json>::failure(std::string(failure.what) + " at byte " +
                                 std::to_string(failure.offset));
  }
}

}  // namespace corvel::conformance
