// The quick reading of what a focused read leaves out: a line of one bare key and a plain
// scalar, or a header of bare keys, off the key path, read in one pass that checks it as the
// grammar does and keeps its paths. Any other line, and any line that is not plainly valid,
// goes to the grammar of parser.cc, which reads it as always (and tells its fault).
#include "document/key_hash.h"
#include "document/parser_impl.h"
#include "support/limits.h"

namespace corvel::document {
namespace {

// At most this many digits make a decimal integer that is always in range, and a float
// without an exponent that always is.
constexpr std::ptrdiff_t kSafeDigits = 18;
constexpr std::ptrdiff_t kSafeHexDigits = 15;

// The end of the digits from `at` on, one at least, with single underscores between them; null
// where an underscore stands elsewhere or no digit begins. Adds the digits to `count`.
const char* digit_run(const char* at, const char* end, bool (*digit)(int), std::ptrdiff_t& count) {
  const char* const begin = at;
  while (at != end && digit(static_cast<unsigned char>(*at))) {
    ++at;
    if (at != end && *at == '_') {
      ++at;
      if (at == end || !digit(static_cast<unsigned char>(*at))) {
        return nullptr;
      }
      --count;
    }
  }
  if (at == begin) {
    return nullptr;
  }
  count += at - begin;
  return at;
}

const char* after_blanks(const char* at, const char* end) {
  while (at != end && chars::is_blank(*at)) {
    ++at;
  }
  return at;
}

// The end of the plain scalar that begins at `at`, before `end`: a boolean, a basic or literal
// string on one line of printable ASCII without escapes, a decimal or hexadecimal integer of
// few digits or a float of them without an exponent, followed by what may end a value on a line.
// Null for anything else, which the grammar reads.
const char* plain_scalar(const char* at, const char* end) {
  const char c = *at;
  const char* after;
  if (c == '"' || c == '\'') {
    if (end - at > 2 && at[1] == c && at[2] == c) {
      return nullptr;  // a multi-line string
    }
    const std::size_t size = static_cast<std::size_t>(end - at);
    const std::size_t close =
        c == '"' ? chars::skip_plain(at, 1, size, chars::kPlainBasic, '"', '\\')
                 : chars::skip_plain(at, 1, size, chars::kPlainLiteral, '\'', '\'');
    if (close == size || at[close] != c) {
      return nullptr;
    }
    after = at + close + 1;
  } else if (c == 't' || c == 'f') {
    const std::string_view word = c == 't' ? "true" : "false";
    if (end - at < static_cast<std::ptrdiff_t>(word.size()) ||
        std::string_view(at, word.size()) != word) {
      return nullptr;
    }
    after = at + word.size();
  } else {
    const char* const sign = at + (c == '+' || c == '-' ? 1 : 0);
    if (end - sign > 2 && sign == at && sign[0] == '0' && sign[1] == 'x') {
      // Hexadecimal, of few enough digits to be in range.
      std::ptrdiff_t count = 0;
      after = digit_run(sign + 2, end, chars::is_hex, count);
      if (after == nullptr || count > kSafeHexDigits) {
        return nullptr;
      }
    } else {
      std::ptrdiff_t count = 0;
      after = digit_run(sign, end, chars::is_digit, count);
      // A leading zero only alone.
      if (after == nullptr || (*sign == '0' && after - sign > 1)) {
        return nullptr;
      }
      if (after != end && *after == '.') {
        after = digit_run(after + 1, end, chars::is_digit, count);
        if (after == nullptr) {
          return nullptr;
        }
      }
      if (count > kSafeDigits) {
        return nullptr;
      }
    }
  }
  if (after == end || chars::is_blank(*after) || *after == '\n' || *after == '\r' ||
      *after == '#') {
    return after;
  }
  return nullptr;
}

}  // namespace

bool Parser::skim_line() {
  const char* const begin = data_ + pos_;
  const char* const end = data_ + size_;
  const char* at = data_ + chars::skip_bare(data_, pos_, size_);
  if (at == begin) {
    return false;
  }
  const std::string_view key(begin, static_cast<std::size_t>(at - begin));
  at = after_blanks(at, end);
  if (at == end || *at != '=') {
    return false;
  }
  at = after_blanks(at + 1, end);
  if (at == end || (at = plain_scalar(at, end)) == nullptr) {
    return false;
  }
  at = after_blanks(at, end);
  bool comment = false;
  bool cr = false;
  if (at != end) {
    if (*at == '\n') {
      ++at;
    } else if (*at == '\r' && end - at > 1 && at[1] == '\n') {
      cr = true;
      at += 2;
    } else if (*at == '#') {
      comment = true;
    } else {
      return false;
    }
  }
  const std::uint64_t hash = key_hash::hash64(key);
  if (off_section_) {
    staged_.push_back((path_step(off_path_, hash) & ~kKindBits) |
                      static_cast<std::uint64_t>(PathKind::Value));
  } else if (focus_after(current_focus_, key, hash) == kOff) {
    keep_path(path_step(table_path(current_), hash), PathKind::Value);
  } else {
    return false;  // the line is on the path, and filed
  }
  has_cr_ = has_cr_ || cr;
  pos_ = static_cast<std::size_t>(at - data_);
  if (comment) {
    parse_comment();
    end_line({});
  }
  return true;
}

bool Parser::skim_header() {
  const char* const data = data_;
  const std::size_t start = pos_;
  const bool array = start + 1 < size_ && data[start + 1] == '[';
  std::size_t at = start + (array ? 2 : 1);
  const auto give_up = [this] {
    keys_.clear();
    return false;
  };
  // A header's key path is the only one on the stack.
  while (true) {
    const std::size_t end = chars::skip_bare(data, at, size_);
    if (end == at || keys_.size() == support::kMaxKeys) {
      return give_up();
    }
    const std::uint64_t hash = key_hash::hash64({data + at, end - at});
    keys_.push_back({off(at), off(end), static_cast<std::uint32_t>(hash), hash,
                     Text{off(at), off(end)}, KeyForm::Bare});
    at = end;
    if (at == size_ || data[at] != '.') {
      break;
    }
    ++at;
  }
  if (at == size_ || data[at] != ']' || (array && (at + 1 == size_ || data[at + 1] != ']'))) {
    return give_up();
  }
  at += array ? 2 : 1;
  while (at < size_ && chars::is_blank(data[at])) {
    ++at;
  }
  bool comment = false;
  if (at < size_) {
    if (data[at] == '\n') {
      ++at;
    } else if (data[at] == '\r' && at + 1 < size_ && data[at + 1] == '\n') {
      at += 2;
      has_cr_ = true;
    } else if (data[at] == '#') {
      comment = true;
    } else {
      return give_up();
    }
  }
  const std::size_t count = keys_.size();
  const std::size_t on = focus_.empty() ? count : keys_on_path(0, 0);
  if (on == count) {
    return give_up();  // a table on the path, which the grammar files
  }
  pos_ = at;
  if (comment) {
    parse_comment();
    end_line({});
  }
  close_off_section();
  file_left_out_header(on == 0 ? root_ : walk_keys(root_, 0, on, start, Walk::Header), on, array);
  header_keys_.clear();
  for (const ParsedKey& key : keys_) {
    header_keys_.push_back(key.decoded);
  }
  keys_.clear();
  return true;
}

}  // namespace corvel::document
