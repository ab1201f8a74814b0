// The values that hold values: arrays and inline tables, with the dispatch of a value by its
// first byte. Scalars are in scalars.cc; the entries of an inline table are filed in parser.cc.
#include "document/parser_impl.h"
#include "support/limits.h"

namespace corvel::document {

Parser::DepthGuard::DepthGuard(Parser& parser) : parser_(parser) {
  if (parser.depth_ == support::kMaxDepth) {
    parser.fail(parser.pos_, {}, "recursion limit exceeded");
  }
  ++parser.depth_;
}

ParsedValue Parser::parse_assigned_value(std::uint32_t& value_begin) {
  if (peek() != '=') {
    fail(pos_, {"`.`", "`=`"});
  }
  value_begin = off(++pos_);
  skip_blanks();
  return parse_value(false);
}

ParsedValue Parser::parse_value(bool in_array) {
  const std::size_t start = pos_;
  ParsedValue value;
  const int c = peek();
  switch (c) {
    case '"':
      value.kind = parse_basic_string();
      break;
    case '\'':
      value.kind = parse_literal_string();
      break;
    case '[':
      return parse_array();
    case '{':
      return parse_inline_table();
    case 't':
    case 'f':
      if (looking_at(c == 't' ? "true" : "false")) {
        pos_ += c == 't' ? 4 : 5;
        value.kind = Kind::Boolean;
        break;
      }
      [[fallthrough]];
    default:
      if (chars::is_digit(c) || c == '+' || c == '-' || (c == 'i' && looking_at("inf")) ||
          (c == 'n' && looking_at("nan"))) {
        value.kind = parse_number_or_date();
        break;
      }
      if (c == '_') {
        fail_labelled(pos_, "integer", {"leading digit"});
      }
      if (c == '.') {
        fail_labelled(pos_, "floating-point number", {"leading digit"});
      }
      if (in_array) {
        fail(pos_, {"`]`"});
      }
      fail_labelled(pos_, "string", {"`\"`", "`'`"});
  }
  value.source_begin = off(start);
  value.source_end = off(pos_);
  return value;
}

// Blanks, comments and line breaks between the elements of an array.
void Parser::skip_array_space() {
  while (pos_ < size_) {
    const char c = data_[pos_];
    if (chars::is_blank(c) || c == '\n') {
      ++pos_;
    } else if (c == '\r' && peek_at(pos_ + 1) == '\n') {
      has_cr_ = true;
      pos_ += 2;
    } else if (c == '#') {
      parse_comment();
    } else {
      return;
    }
  }
}

ParsedValue Parser::parse_array() {
  const std::size_t open = pos_;
  DepthGuard depth(*this);
  LabelScope scope(*this, "array");
  ++pos_;
  const std::uint32_t irregular = irregular_;
  // The array whose elements parse_array_into asks for keeps them, whatever they hold, and
  // so does every array of a read that goes through all elements.
  const bool keep = depth_ == keep_depth_ || keep_elements_;
  const std::size_t scratch_mark = scratch_.size();
  // The inline tables inside an array are filed in the document while they are read, so that
  // their repeated keys are found; an array written as its source needs none of that
  // afterwards, and the document is rolled back to this mark.
  const Document::Builder::Mark mark = build_.mark();
  while (true) {
    skip_array_space();
    if (peek() == ']') {
      break;
    }
    const ParsedValue parsed = parse_value(true);
    skip_array_space();
    Document::Builder::ReadElement read{parsed.kind,         parsed.flags,      parsed.ref,
                                        parsed.source_begin, parsed.source_end, kNone};
    if (peek() == ',') {
      read.comma = off(pos_);
      scratch_.push_back(read);
      ++pos_;
      continue;
    }
    scratch_.push_back(read);
    if (peek() == ']') {
      break;
    }
    fail(pos_, {"`]`"});
  }
  const std::size_t close = pos_;
  ++pos_;  // ']'

  ParsedValue value;
  value.kind = Kind::Array;
  value.source_begin = off(open);
  value.source_end = off(pos_);
  if (irregular_ == irregular && !keep) {
    // Written back as its source: nothing inside needs to be kept apart.
    value.flags = kVerbatim;
    scratch_.truncate(scratch_mark);
    build_.rollback(mark);
    return value;
  }
  value.ref = build_.add_elements(scratch_.data() + scratch_mark, scratch_.size() - scratch_mark,
                                  off(open + 1), off(close));
  scratch_.truncate(scratch_mark);
  return value;
}

ListId Parser::parse_kept_array() {
  keep_depth_ = 1;
  return parse_value(true).ref.list();
}

template <bool kToml11>
void Parser::parse_inline_entries(TableId table) {
  // TOML 1.1 allows comments and line breaks wherever blanks may stand between the entries,
  // and a comma after the last one. They are looked for only where a 1.0 text would fail, so
  // that most inline tables, which stand on one line, cost the same in both.
  const auto line_space = [](int c) { return c == '\n' || c == '\r' || c == '#'; };
  std::size_t lead = pos_;
  // The entry read last, which the text after its comma up to a line break belongs to.
  EntryId previous = kNone;
  // Whether the text from `lead` on holds line breaks or comments, which it then shares.
  bool spread = false;
  skip_blanks();
  if (peek() == '}') {
    build_.close_inline(table, kNone, {off(lead), off(pos_)}, false, false);
    return;
  }
  while (true) {
    const int c = peek();
    if (c == -1 || !(chars::kBareKey.v[c] || c == '"' || c == '\'')) {
      if constexpr (kToml11) {
        if (c == '}') {
          // After a trailing comma, or after line breaks and comments.
          build_.close_inline(table, previous, {off(lead), off(pos_)}, previous != kNone, spread);
          return;
        }
        const std::size_t before = pos_;
        if (line_space(c) && (skip_array_space(), pos_ != before)) {
          spread = true;
          continue;
        }
      }
      fail(pos_, {"`}`"});
    }
    const std::size_t key_start = pos_;
    // In TOML 1.0 the text in front of the key holds blanks only, and all of it is the entry's.
    std::uint32_t own_lead = off(lead);
    if (spread) {
      own_lead = build_.share_inline_text(table, previous, {off(lead), off(key_start)});
    }
    const std::size_t first_key = parse_key_path();
    if (keys_.size() - first_key > 1) {
      ++irregular_;
    }
    std::uint32_t value_begin;
    const ParsedValue value = parse_assigned_value(value_begin);
    const std::size_t source_end = pos_;
    // The entry's trailing text runs up to the comma; after the last entry, what stands
    // before "}" is the table's own.
    skip_blanks();
    int next = peek();
    if constexpr (kToml11) {
      // The three bytes sort below every byte that may follow a value here.
      if (next <= '#' && line_space(next)) [[unlikely]] {
        skip_array_space();
        next = peek();
        spread = true;
      }
    }
    if (next == '}') {
      previous = file_inline(table, key_start, first_key, own_lead, value, value_begin, source_end);
      keys_.resize(first_key);
      build_.close_inline(table, previous, {off(source_end), off(pos_)}, false, spread);
      return;
    }
    previous = file_inline(table, key_start, first_key, own_lead, value, value_begin, pos_);
    keys_.resize(first_key);
    if (next != ',') {
      fail(pos_, {"`}`"});
    }
    lead = ++pos_;
    spread = false;
    skip_blanks();
  }
}

ParsedValue Parser::parse_inline_table() {
  const std::size_t open = pos_;
  DepthGuard depth(*this);
  LabelScope scope(*this, "inline table");
  ++pos_;
  const std::uint32_t irregular = irregular_;
  const TableId table = build_.make_table(TableKind::Inline);
  if (toml_1_1_) {
    parse_inline_entries<true>(table);
  } else {
    parse_inline_entries<false>(table);
  }
  ++pos_;  // '}'
  ParsedValue value;
  value.kind = Kind::InlineTable;
  value.flags = irregular_ == irregular ? kVerbatim : 0;
  value.source_begin = off(open);
  value.source_end = off(pos_);
  value.ref = table;
  return value;
}

}  // namespace corvel::document
