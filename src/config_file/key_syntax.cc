// Key texts in the TOML key language, and patch arguments in either language.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config_file/errors.h"
#include "config_file/key_path.h"
#include "corvel/config_file.hpp"
#include "document/chars.h"
#include "document/parser.h"

namespace corvel::config_file {
namespace {

using document::chars::is_bare_key;
using document::chars::is_blank;
using document::chars::is_digit;

// Where a quoted string that begins at `at` ends (just after its closing quote, or its last
// three), or npos when it does not end. A basic string's backslash takes the byte after it.
std::size_t string_end(std::string_view text, std::size_t at) {
  const char quote = text[at];
  const bool multiline = text.substr(at, 3) == std::string(3, quote);
  std::size_t i = at + (multiline ? 3 : 1);
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\' && quote == '"') {
      i += 2;
      continue;
    }
    if (c == quote) {
      if (!multiline) {
        return i + 1;
      }
      if (text.substr(i, 3) == std::string(3, quote)) {
        // Up to two quotes right before the closing three belong to the string.
        std::size_t end = i + 3;
        while (end < text.size() && text[end] == quote && end < i + 5) {
          ++end;
        }
        return end;
      }
    }
    ++i;
  }
  return std::string_view::npos;
}

// Reads one key text of the TOML key language, segment by segment.
class KeyReader {
 public:
  KeyReader(std::string_view text, TomlVersion version) : text_(text), version_(version) {}

  Result<Key, Error> read() {
    std::vector<Key::Segment> segments;
    std::vector<std::string> spellings;
    skip_blanks();
    if (at_end()) {
      return Key::from_parts({});
    }
    while (true) {
      std::string name;
      const std::size_t start = pos_;
      if (!read_name(name)) {
        return failed();
      }
      segments.emplace_back(std::move(name));
      spellings.emplace_back(text_.substr(start, pos_ - start));
      while (peek() == '[') {
        if (!read_selector(segments)) {
          return failed();
        }
        spellings.emplace_back();
      }
      skip_blanks();
      if (at_end()) {
        return Key::from_parts(std::move(segments), std::move(spellings));
      }
      if (peek() != '.') {
        fail(pos_, "expected `.` or `[`");
        return failed();
      }
      ++pos_;
      skip_blanks();
    }
  }

 private:
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  bool at_end() const { return pos_ >= text_.size(); }
  void skip_blanks() {
    while (pos_ < text_.size() && is_blank(text_[pos_])) {
      ++pos_;
    }
  }

  void fail(std::size_t at, std::string_view why) {
    if (!error_) {
      error_ = key_syntax(text_, at, why);
    }
  }
  Result<Key, Error> failed() { return Result<Key, Error>::failure(std::move(*error_)); }

  // A bare, basic or literal key at the cursor, decoded.
  bool read_name(std::string& out) {
    const int c = peek();
    if (c != -1 && is_bare_key(c)) {
      const std::size_t start = pos_;
      while (pos_ < text_.size() && is_bare_key(text_[pos_])) {
        ++pos_;
      }
      out = text_.substr(start, pos_ - start);
      return true;
    }
    if (c != '"' && c != '\'') {
      fail(pos_, "expected a key");
      return false;
    }
    if (text_.substr(pos_, 3) == std::string(3, static_cast<char>(c))) {
      fail(pos_, "a key cannot be a multi-line string");
      return false;
    }
    const std::size_t end = string_end(text_, pos_);
    if (end == std::string_view::npos) {
      fail(pos_, "the quoted key does not end");
      return false;
    }
    const std::string_view quoted = text_.substr(pos_, end - pos_);
    Result<std::string, document::ParseError> decoded =
        document::decode_quoted_key(quoted, version_);
    if (!decoded.ok()) {
      fail(pos_ + decoded.error().offset, "the quoted key is not valid TOML");
      return false;
    }
    out = std::move(decoded.value());
    pos_ = end;
    return true;
  }

  // A selector in brackets at the cursor: `[N]`, `[= LITERAL]` or `[KEY = LITERAL]`.
  bool read_selector(std::vector<Key::Segment>& out) {
    const std::size_t open = pos_;
    ++pos_;  // '['
    skip_blanks();
    const int c = peek();
    if (c != -1 && (is_digit(c) || ((c == '-' || c == '+') && pos_ + 1 < text_.size() &&
                                    is_digit(text_[pos_ + 1])))) {
      // An index, unless the digits are the start of a key: `[1 = 2]` selects by key "1".
      std::int64_t at = 0;
      const char* begin = text_.data() + pos_ + (c == '+' ? 1 : 0);
      const auto [end, ec] = std::from_chars(begin, text_.data() + text_.size(), at);
      std::size_t after = static_cast<std::size_t>(end - text_.data());
      while (after < text_.size() && is_blank(text_[after])) {
        ++after;
      }
      if (after < text_.size() && text_[after] == ']') {
        if (ec != std::errc()) {
          fail(pos_, "the index is out of range");
          return false;
        }
        pos_ = after + 1;
        out.emplace_back(Key::Index{at});
        return true;
      }
      if (after >= text_.size() ||
          (!is_bare_key(text_[after]) && text_[after] != '.' && text_[after] != '=')) {
        fail(after, "expected `]`");
        return false;
      }
    }
    std::vector<std::string> key;
    if (c != '=') {
      while (true) {
        std::string name;
        if (!read_name(name)) {
          return false;
        }
        key.push_back(std::move(name));
        skip_blanks();
        if (peek() != '.') {
          break;
        }
        ++pos_;
        skip_blanks();
      }
      if (peek() != '=') {
        fail(pos_, "expected `=`");
        return false;
      }
    }
    ++pos_;  // '='
    std::string literal;
    if (!read_literal(open, literal)) {
      return false;
    }
    if (key.empty()) {
      out.emplace_back(Key::Equal{std::move(literal)});
    } else {
      out.emplace_back(Key::Match{std::move(key), std::move(literal)});
    }
    return true;
  }

  // The TOML value after the "=" of a selector, up to the "]" that closes the selector; the
  // cursor ends after that "]".
  bool read_literal(std::size_t open, std::string& out) {
    skip_blanks();
    const std::size_t start = pos_;
    int depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"' || c == '\'') {
        const std::size_t end = string_end(text_, pos_);
        if (end == std::string_view::npos) {
          fail(pos_, "the string does not end");
          return false;
        }
        pos_ = end;
        continue;
      }
      if (c == '[' || c == '{') {
        ++depth;
      } else if (c == '}' || (c == ']' && depth > 0)) {
        --depth;
      } else if (c == ']') {
        break;
      }
      ++pos_;
    }
    if (at_end()) {
      fail(open, "the selector does not end with `]`");
      return false;
    }
    std::size_t end = pos_;
    while (end > start && is_blank(text_[end - 1])) {
      --end;
    }
    out = text_.substr(start, end - start);
    // The literal must be a TOML value, as the literal of a set must.
    const std::string line = "value = " + out + "\n";
    if (!document::parse(line, version_).ok()) {
      fail(start, "expected a TOML value");
      return false;
    }
    ++pos_;  // ']'
    return true;
  }

  std::string_view text_;
  TomlVersion version_;
  std::size_t pos_ = 0;
  std::optional<Error> error_;
};

// Where the operator of a patch argument in the TOML language begins: the first "=" or "+="
// outside quotes and brackets; npos when there is none.
std::size_t operator_at(std::string_view argument) {
  int depth = 0;
  std::size_t i = 0;
  while (i < argument.size()) {
    const char c = argument[i];
    if (c == '"' || c == '\'') {
      const std::size_t end = string_end(argument, i);
      if (end == std::string_view::npos) {
        return std::string_view::npos;
      }
      i = end;
      continue;
    }
    if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    } else if (depth == 0 &&
               (c == '=' || (c == '+' && i + 1 < argument.size() && argument[i + 1] == '='))) {
      return i;
    }
    ++i;
  }
  return std::string_view::npos;
}

Patch patch_of(std::string_view literal) {
  return literal == "-" ? Patch{Patch::Remove{}} : Patch{Patch::Set{std::string(literal)}};
}

}  // namespace

Result<Key, Error> parse_key(std::string_view text, const Options& options) {
  return KeyReader(text, options.toml).read();
}

Result<KeyedPatch, Error> patch_argument(std::string_view argument, const Options& options) {
  using Out = Result<KeyedPatch, Error>;
  if (options.keys == KeyLanguage::Plain) {
    const std::size_t equals = argument.find('=');
    if (equals == std::string_view::npos) {
      return Out::failure(bad_argument(argument));
    }
    return KeyedPatch{Key(argument.substr(0, equals)), patch_of(argument.substr(equals + 1))};
  }
  std::size_t op = operator_at(argument);
  if (op == std::string_view::npos) {
    // An "=" inside an open quote or bracket: the key is what comes before the first one, and
    // it does not parse.
    op = argument.find('=');
    if (op == std::string_view::npos) {
      return Out::failure(bad_argument(argument));
    }
  }
  const bool append = argument[op] == '+';
  const std::string_view literal = argument.substr(op + (append ? 2 : 1));
  Result<Key, Error> key = parse_key(argument.substr(0, op), options);
  if (!key.ok()) {
    return Out::failure(std::move(key.error()));
  }
  if (!append) {
    return KeyedPatch{std::move(key.value()), patch_of(literal)};
  }
  // KEY[N]+=LITERAL inserts into the array at KEY.
  std::vector<Key::Segment> segments = key.value().segments();
  if (!segments.empty()) {
    if (const auto* index = std::get_if<Key::Index>(&segments.back())) {
      const std::int64_t at = index->at;
      segments.pop_back();
      std::vector<std::string> spellings = key.value().spellings();
      spellings.resize(segments.size());
      return KeyedPatch{Key::from_parts(std::move(segments), std::move(spellings)),
                        Patch{Patch::Insert{at, std::string(literal)}}};
    }
  }
  return KeyedPatch{std::move(key.value()), Patch{Patch::Append{std::string(literal)}}};
}

}  // namespace corvel::config_file
