// The quick reading of what a focused read leaves out: a line of one bare key and a plain
// scalar, or a header of bare keys, off the key path, read in one pass that checks it as the
// grammar does and keeps its paths. Any other line, and any line that is not plainly valid,
// goes to the grammar of parser.cc, which reads it as always (and tells its fault).
#include "document/parser_impl.h"
#include "support/limits.h"

namespace corvel::document {
namespace {

constexpr std::size_t kNoScalar = ~std::size_t{0};

// At most this many digits make a decimal integer that is always in range, and a float
// without an exponent that always is.
constexpr std::size_t kSafeDigits = 18;

bool ends_scalar(const char* data, std::size_t at, std::size_t size) {
  if (at == size) {
    return true;
  }
  const char c = data[at];
  return chars::is_blank(c) || c == '\n' || c == '\r' || c == '#';
}

// The end of the plain scalar that begins at `at`: a boolean, a basic or literal string on one
// line of printable ASCII without escapes, a decimal integer of few digits or a float of them
// without an exponent, followed by what may end a value on a line. kNoScalar for anything
// else, which the grammar reads.
std::size_t plain_scalar(const char* data, std::size_t at, std::size_t size) {
  const char c = data[at];
  std::size_t end;
  if (c == '"' || c == '\'') {
    if (at + 2 < size && data[at + 1] == c && data[at + 2] == c) {
      return kNoScalar;  // a multi-line string
    }
    end = c == '"' ? chars::skip_plain(data, at + 1, size, chars::kPlainBasic, '"', '\\')
                   : chars::skip_plain(data, at + 1, size, chars::kPlainLiteral, '\'', '\'');
    if (end == size || data[end] != c) {
      return kNoScalar;
    }
    ++end;
  } else if (c == 't' || c == 'f') {
    const std::string_view word = c == 't' ? "true" : "false";
    if (size - at < word.size() || std::string_view(data + at, word.size()) != word) {
      return kNoScalar;
    }
    end = at + word.size();
  } else {
    std::size_t digits = at + (c == '+' || c == '-' ? 1 : 0);
    end = digits;
    while (end < size && chars::is_digit(data[end])) {
      ++end;
    }
    // One digit at least; a leading zero only alone.
    if (end == digits || (data[digits] == '0' && end - digits > 1)) {
      return kNoScalar;
    }
    if (end < size && data[end] == '.') {
      const std::size_t fraction = end + 1;
      end = fraction;
      while (end < size && chars::is_digit(data[end])) {
        ++end;
      }
      if (end == fraction) {
        return kNoScalar;
      }
    }
    if (end - digits > kSafeDigits) {
      return kNoScalar;
    }
  }
  return ends_scalar(data, end, size) ? end : kNoScalar;
}

}  // namespace

bool Parser::skim_line() {
  const char* const data = data_;
  const std::size_t key_end = chars::skip_bare(data, pos_, size_);
  if (key_end == pos_) {
    return false;
  }
  std::size_t at = key_end;
  while (at < size_ && chars::is_blank(data[at])) {
    ++at;
  }
  if (at == size_ || data[at] != '=') {
    return false;
  }
  ++at;
  while (at < size_ && chars::is_blank(data[at])) {
    ++at;
  }
  if (at == size_) {
    return false;
  }
  at = plain_scalar(data, at, size_);
  if (at == kNoScalar) {
    return false;
  }
  while (at < size_ && chars::is_blank(data[at])) {
    ++at;
  }
  const std::string_view key(data + pos_, key_end - pos_);
  if (!off_section_ && focus_after(current_focus_, key) != kOff) {
    return false;  // the line is on the path, and filed
  }
  bool comment = false;
  if (at < size_) {
    if (data[at] == '\n') {
      ++at;
    } else if (data[at] == '\r' && at + 1 < size_ && data[at + 1] == '\n') {
      has_cr_ = true;
      at += 2;
    } else if (data[at] == '#') {
      comment = true;
    } else {
      return false;
    }
  }
  const std::uint64_t path =
      path_step(off_section_ ? off_path_ : table_path(current_), hash_key64(key));
  if (off_section_) {
    staged_.push_back((path & ~kKindBits) | static_cast<std::uint64_t>(PathKind::Value));
  } else {
    keep_path(path, PathKind::Value);
  }
  pos_ = at;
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
    const std::uint64_t hash = hash_key64({data + at, end - at});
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
