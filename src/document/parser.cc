#include "document/parser.h"

#include "document/parser_impl.h"
#include "support/limits.h"
#include "support/utf8.h"

namespace corvel::document {
namespace {

// A value may nest arrays and inline tables this deep, and a key path hold this many keys.
constexpr int kMaxDepth = 79;
constexpr std::size_t kMaxKeys = 79;
constexpr std::size_t kMaxText = support::kMaxTextSize;

const char* type_name(Kind kind) {
  switch (kind) {
    case Kind::String:
      return "string";
    case Kind::Integer:
      return "integer";
    case Kind::Float:
      return "float";
    case Kind::Boolean:
      return "boolean";
    case Kind::DateTime:
      return "datetime";
    case Kind::Array:
      return "array";
    default:
      return "inline table";
  }
}

}  // namespace

Parser::Parser(Document& doc, std::string_view text, std::uint32_t base)
    : doc_(doc), data_(text.data()), size_(text.size()), base_(base) {}

Parser::DepthGuard::DepthGuard(Parser& parser) : parser_(parser) {
  if (parser.depth_ == kMaxDepth) {
    parser.fail(parser.pos_, {}, "recursion limit exceeded");
  }
  ++parser.depth_;
}

void Parser::fail(std::size_t at, std::initializer_list<std::string_view> expected,
                  std::string_view cause) {
  fail_labelled(at, label_, expected, cause);
}

void Parser::fail_labelled(std::size_t at, const char* label,
                           std::initializer_list<std::string_view> expected,
                           std::string_view cause) {
  std::string message;
  if (label != nullptr) {
    message += "invalid ";
    message += label;
  }
  if (expected.size() != 0) {
    if (!message.empty()) {
      message += '\n';
    }
    message += "expected ";
    bool first = true;
    for (std::string_view e : expected) {
      if (!first) {
        message += ", ";
      }
      first = false;
      message += e;
    }
  }
  if (!cause.empty()) {
    if (!message.empty()) {
      message += '\n';
    }
    message += cause;
  }
  throw Failure{at, std::move(message)};
}

std::uint32_t Parser::parse_root() {
  if (size_ >= kMaxText || base_ > kMaxText) {
    fail_labelled(0, nullptr, {}, "file too large");
  }
  root_ = make_table(doc_, TableKind::Header);
  current_ = root_;
  if (looking_at("\xEF\xBB\xBF")) {
    pos_ = 3;
  }
  std::size_t pending = pos_;
  while (!at_end()) {
    skip_blanks();
    const int c = peek();
    if (c == '#') {
      parse_comment();
      end_line({});
    } else if (c == '\n' || c == '\r') {
      end_line({});
    } else if (c == '[') {
      flush_pending();
      parse_header(pending);
      pending = pos_;
    } else if (c != -1) {
      parse_key_value(pending);
      pending = pos_;
    }
  }
  flush_pending();
  trailing_ = {off(pending), off(size_)};
  doc_.has_cr = doc_.has_cr || has_cr_;
  return root_;
}

// A comment runs to the end of its line: tabs, printable ASCII and any other Unicode
// character. A control character, DEL or a CR that does not begin a line break fails with an
// empty message.
void Parser::parse_comment() {
  ++pos_;  // '#'
  while (pos_ < size_) {
    pos_ = chars::skip_plain(data_, pos_, size_, chars::kPlainComment, '\t', '\t');
    if (pos_ == size_) {
      return;
    }
    const auto c = static_cast<unsigned char>(data_[pos_]);
    if (chars::kPlainComment.v[c]) {
      ++pos_;
    } else if (c >= 0x80) {
      char32_t decoded;
      const std::size_t len = support::decode_utf8({data_, size_}, pos_, decoded);
      if (len == 0) {
        fail_labelled(pos_, nullptr);
      }
      pos_ += len;
    } else if (c == '\n' || (c == '\r' && peek_at(pos_ + 1) == '\n')) {
      return;
    } else {
      fail_labelled(pos_, nullptr);
    }
  }
}

// Consumes the line break that ends a line (LF or CR LF) or accepts the end of the text.
void Parser::end_line(std::initializer_list<std::string_view> expected) {
  const int c = peek();
  if (c == '\n') {
    ++pos_;
  } else if (c == '\r' && peek_at(pos_ + 1) == '\n') {
    has_cr_ = true;
    pos_ += 2;
  } else if (c != -1) {
    if (expected.size() == 0) {
      // A line that holds only blanks or a comment, ended by something else.
      fail_labelled(pos_, "key");
    }
    fail(pos_, expected);
  }
}

// `pending` is where the text in front of the line's key began.
void Parser::parse_key_value(std::size_t pending) {
  const std::size_t key_start = pos_;
  const std::size_t first_key = parse_key_path();
  // A single key in a large table: held back for checking in bulk. Hash it while it is in
  // cache.
  std::uint32_t hash = 0;
  const bool hashed =
      keys_.size() == first_key + 1 && doc_.tables[current_].count >= kIndexThreshold;
  if (hashed) {
    hash = hash_key(doc_.view(keys_.back().decoded));
  }
  Value value = parse_assigned_value();
  skip_blanks();
  if (peek() == '#') {
    parse_comment();
  }
  value.trailing_end = off(pos_);
  end_line({"newline", "`#`"});
  file_key_value(key_start, first_key, pending, value, hashed ? &hash : nullptr);
  keys_.resize(first_key);
}

std::size_t Parser::parse_key_path() {
  const std::size_t first = keys_.size();
  LabelScope scope(*this, "key");
  std::uint32_t dot_begin = kNone;
  while (true) {
    if (keys_.size() - first == kMaxKeys) {
      fail(pos_, {}, "recursion limit exceeded");
    }
    ParsedKey key;
    key.dot_begin = dot_begin;
    parse_simple_key(key);
    skip_blanks();
    key.trailing_end = off(pos_);
    keys_.push_back(key);
    if (peek() != '.') {
      return first;
    }
    ++pos_;
    dot_begin = off(pos_);
    skip_blanks();
  }
}

void Parser::parse_simple_key(ParsedKey& key) {
  const std::size_t start = pos_;
  const int c = peek();
  if (c != -1 && chars::kBareKey.v[c]) {
    while (pos_ < size_ && chars::kBareKey.v[static_cast<unsigned char>(data_[pos_])]) {
      ++pos_;
    }
    key.source_begin = off(start);
    key.source_end = off(pos_);
    key.decoded = {key.source_begin, key.source_end};
    return;
  }
  bool escaped = false;
  if (c == '"') {
    parse_basic_string(true, &escaped);
  } else if (c == '\'') {
    parse_literal_string(true);
  } else {
    fail(pos_);
  }
  key.source_begin = off(start);
  key.source_end = off(pos_);
  if (!escaped) {
    key.decoded = {key.source_begin + 1, key.source_end - 1};
  } else {
    decode_buffer_.clear();
    decode_string_into({data_ + start, pos_ - start}, decode_buffer_);
    key.decoded = doc_.intern(decode_buffer_);
  }
}

Entry Parser::make_entry(std::size_t first_key, std::size_t i, std::uint32_t leaf_begin) {
  const ParsedKey& parsed = keys_[first_key + i];
  const std::size_t count = keys_.size() - first_key;
  const bool last = i + 1 == count;
  Entry entry;
  Key& key = entry.key;
  key.source_begin = parsed.source_begin;
  key.source_end = parsed.source_end;
  key.trailing_end = parsed.trailing_end;
  if (last) {
    key.leaf_begin = leaf_begin;
  }
  // Most keys are a single bare or plainly quoted key; the others keep the rest apart.
  const bool plain_decoded = parsed.decoded.begin == parsed.source_begin ||
                             parsed.decoded.begin == parsed.source_begin + 1;
  if (count > 1 || !plain_decoded) {
    KeyExtra extra;
    extra.path_begin = last ? keys_[first_key].source_begin : kNone;
    extra.dot_begin = parsed.dot_begin;
    if (!plain_decoded) {
      extra.decoded = parsed.decoded;
    }
    extra.path_keys = static_cast<std::uint32_t>(count);
    key.extra = static_cast<std::uint32_t>(doc_.key_extras.push_back(extra));
  }
  return entry;
}

Lookup Parser::lookup(std::uint32_t table, std::string_view key) {
  if (table == current_) {
    flush_pending(true);
  }
  if (is_large(doc_, table) && !is_indexed(doc_, table)) {
    index_table(doc_, table);
  }
  return find(doc_, table, key);
}

void Parser::flush_pending(bool for_lookup) {
  if (pending_.empty()) {
    return;
  }
  const std::uint32_t repeated = for_lookup || is_indexed(doc_, current_)
                                     ? index_batch(doc_, current_, pending_, sorting_)
                                     : first_repeat(doc_, pending_, sorting_);
  if (repeated != kNone) {
    const Key& key = doc_.entries[repeated].key;
    std::string cause = "duplicate key `" + std::string(decoded(doc_, key)) + "` in ";
    cause += header_keys_.empty() ? "document root" : "table `" + header_name() + "`";
    fail_labelled(key.source_begin - base_, nullptr, {}, cause);
  }
}

Failure Parser::first_failure(Failure failure) {
  try {
    flush_pending();
  } catch (Failure& repeated) {
    if (repeated.offset < failure.offset) {
      return std::move(repeated);
    }
  }
  return failure;
}

std::uint32_t Parser::add_table(std::uint32_t parent, std::size_t first_key, std::size_t i,
                                std::uint32_t hash, Kind kind, TableKind table_kind) {
  Entry entry = make_entry(first_key, i, kNone);
  const std::uint32_t made = make_table(doc_, table_kind);
  entry.value.kind = kind;
  entry.value.ref = made;
  append_entry(doc_, parent, entry, hash);
  return made;
}

std::string Parser::joined_keys(std::size_t first_key, std::size_t end) const {
  std::string out;
  for (std::size_t i = first_key; i < end; ++i) {
    if (i != first_key) {
      out += '.';
    }
    out += doc_.view(keys_[i].decoded);
  }
  return out;
}

std::string Parser::header_name() const {
  std::string out;
  for (std::size_t i = 0; i < header_keys_.size(); ++i) {
    if (i != 0) {
      out += '.';
    }
    out += doc_.view(header_keys_[i]);
  }
  return out;
}

void Parser::fail_extend(std::size_t at, std::size_t first_key, std::size_t i, Kind kind) {
  std::string cause = "dotted key `" + joined_keys(first_key, first_key + i + 1) +
                      "` attempted to extend non-table type (" + type_name(kind) + ")";
  fail_labelled(at, nullptr, {}, cause);
}

void Parser::file_key_value(std::size_t key_start, std::size_t first_key, std::size_t leading,
                            const Value& value, const std::uint32_t* hash) {
  const std::size_t count = keys_.size() - first_key;
  if (hash != nullptr) {
    // Held back, and checked for repeats in bulk. Without an index, the bulk check covers every
    // entry of the table, the ones before this too.
    if (pending_.empty() && !is_indexed(doc_, current_)) {
      for_each_entry(doc_, current_, [&](std::uint32_t id) {
        pending_.push_back({hash_key(decoded(doc_, doc_.entries[id].key)), id});
      });
    }
    Entry entry = make_entry(first_key, 0, off(leading));
    entry.value = value;
    pending_.push_back({*hash, append_unindexed(doc_, current_, entry)});
    return;
  }
  std::uint32_t table = current_;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    const std::string_view name = doc_.view(keys_[first_key + i].decoded);
    const Lookup found = lookup(table, name);
    if (found.entry == kNone) {
      table = add_table(table, first_key, i, found.hash, Kind::Table, TableKind::Dotted);
      continue;
    }
    const Value& held = doc_.entries[found.entry].value;
    if (held.kind == Kind::Table && doc_.tables[held.ref].kind == TableKind::Dotted) {
      table = held.ref;
    } else if (held.kind == Kind::Table || held.kind == Kind::ArrayOfTables) {
      fail_labelled(key_start, nullptr, {}, "duplicate key `" + std::string(name) + "`");
    } else {
      fail_extend(key_start, first_key, i, held.kind);
    }
  }
  const std::string_view name = doc_.view(keys_.back().decoded);
  const Lookup found = lookup(table, name);
  if (found.entry != kNone) {
    std::string cause = "duplicate key `" + std::string(name) + "` in ";
    cause += header_keys_.empty() ? "document root" : "table `" + header_name() + "`";
    fail_labelled(key_start, nullptr, {}, cause);
  }
  Entry entry = make_entry(first_key, count - 1, off(leading));
  entry.value = value;
  append_entry(doc_, table, entry, found.hash);
}

void Parser::parse_header(std::size_t pending) {
  const std::size_t start = pos_;
  const bool array = peek_at(pos_ + 1) == '[';
  Text trailing;
  Text header_path;
  {
    LabelScope scope(*this, "table header");
    pos_ += array ? 2 : 1;
    const std::size_t path_start = pos_;
    skip_blanks();
    parse_key_path();
    if (peek() != ']' || (array && peek_at(pos_ + 1) != ']')) {
      fail(pos_, {"`.`", array ? "`]]`" : "`]`"});
    }
    header_path = {off(path_start), off(pos_)};
    pos_ += array ? 2 : 1;
    const std::size_t after = pos_;
    skip_blanks();
    if (peek() == '#') {
      parse_comment();
    }
    trailing = {off(after), off(pos_)};
    end_line({"newline", "`#`"});
  }
  file_header(start, array, {off(pending), off(start)}, trailing, header_path);
}

void Parser::file_header(std::size_t header_start, bool array, Text leading, Text trailing,
                         Text header_path) {
  // A header's key path is the only one on the stack.
  const std::size_t first_key = 0;
  const std::size_t count = keys_.size();
  const std::uint32_t position = ++headers_seen_;
  std::uint32_t table = root_;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    const Lookup found = lookup(table, doc_.view(keys_[i].decoded));
    if (found.entry == kNone) {
      table = add_table(table, first_key, i, found.hash, Kind::Table, TableKind::Implied);
      continue;
    }
    const Value& held = doc_.entries[found.entry].value;
    if (held.kind == Kind::Table) {
      table = held.ref;
    } else if (held.kind == Kind::ArrayOfTables) {
      table = doc_.arrays_of_tables[held.ref].last;
    } else {
      fail_extend(header_start, first_key, i, held.kind);
    }
  }

  const std::string_view name = doc_.view(keys_.back().decoded);
  const Lookup found = lookup(table, name);
  const auto duplicate = [&] {
    std::string cause = "duplicate key `";
    cause += doc_.view({keys_.back().source_begin, keys_.back().source_end});
    cause += "` in ";
    cause += count == 1 ? "document root" : "table `" + joined_keys(0, count - 1) + "`";
    fail_labelled(header_start, nullptr, {}, cause);
  };
  const auto fill = [&](std::uint32_t made) {
    Table& t = doc_.tables[made];
    t.kind = TableKind::Header;
    t.member = array;
    t.position = position;
    t.leading_begin = leading.begin;
    t.open = leading.end;
    t.close = header_path.end;
    t.trailing_end = trailing.end;
  };
  // The key of the header's table: the header's last key, with the blanks inside the brackets.
  Entry entry = make_entry(first_key, count - 1, header_path.begin);
  std::uint32_t made = kNone;
  if (array) {
    if (found.entry == kNone) {
      made = make_table(doc_);
      entry.value.kind = Kind::ArrayOfTables;
      entry.value.ref = static_cast<std::uint32_t>(doc_.arrays_of_tables.push_back({made, made}));
      append_entry(doc_, table, entry, found.hash);
    } else if (doc_.entries[found.entry].value.kind == Kind::ArrayOfTables) {
      made = make_table(doc_);
      ArrayOfTables& members = doc_.arrays_of_tables[doc_.entries[found.entry].value.ref];
      doc_.tables[members.last].next_member = made;
      members.last = made;
    } else {
      duplicate();
    }
  } else if (found.entry == kNone) {
    made = make_table(doc_);
    entry.value.kind = Kind::Table;
    entry.value.ref = made;
    append_entry(doc_, table, entry, found.hash);
  } else {
    const Value held = doc_.entries[found.entry].value;
    if (held.kind != Kind::Table || doc_.tables[held.ref].kind != TableKind::Implied) {
      duplicate();
    }
    // An implied table that gets its own header moves to the end of its parent's entries,
    // under the key as this header spells it.
    made = held.ref;
    remove_entry(doc_, table, found.entry);
    entry.value = held;
    append_entry(doc_, table, entry, hash_key(name));
  }
  fill(made);
  current_ = made;
  header_keys_.clear();
  for (const ParsedKey& key : keys_) {
    header_keys_.push_back(key.decoded);
  }
  keys_.clear();
}

Value Parser::parse_assigned_value() {
  if (peek() != '=') {
    fail(pos_, {"`.`", "`=`"});
  }
  const std::size_t equals = pos_++;
  skip_blanks();
  Value value = parse_value(false);
  value.leading_begin = off(equals + 1);
  return value;
}

Value Parser::parse_value(bool in_array) {
  const std::size_t start = pos_;
  Value value;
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
  value.flags = kVerbatim;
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
      ++irregular_;
      pos_ += 2;
    } else if (c == '#') {
      parse_comment();
    } else {
      return;
    }
  }
}

Value Parser::parse_array() {
  const std::size_t open = pos_;
  DepthGuard depth(*this);
  LabelScope scope(*this, "array");
  ++pos_;
  const std::uint32_t irregular = irregular_;
  const std::size_t scratch_mark = scratch_.size();
  // What the elements make in the document, to be dropped again if the array is kept as text.
  const std::size_t entries_mark = doc_.entries.size();
  const std::size_t tables_mark = doc_.tables.size();
  const std::size_t indexes_mark = doc_.indexes.size();
  const std::size_t elements_mark = doc_.elements.size();
  const std::size_t arrays_mark = doc_.arrays.size();
  const std::uint32_t own_mark = doc_.own_end();

  ArrayElements list;
  while (true) {
    const std::size_t lead = pos_;
    skip_array_space();
    if (peek() == ']') {
      list.trailing = {off(lead), off(pos_)};
      list.trailing_comma = scratch_.size() > scratch_mark;
      break;
    }
    Value element = parse_value(true);
    element.leading_begin = off(lead);
    skip_array_space();
    element.trailing_end = off(pos_);
    scratch_.push_back(element);
    if (peek() == ',') {
      ++pos_;
      continue;
    }
    if (peek() == ']') {
      list.trailing = {off(pos_), off(pos_)};
      break;
    }
    fail(pos_, {"`]`"});
  }
  ++pos_;  // ']'

  Value value;
  value.kind = Kind::Array;
  value.source_begin = off(open);
  value.source_end = off(pos_);
  if (irregular_ == irregular) {
    // Written back as its source: nothing inside needs to be kept apart.
    value.flags = kVerbatim;
    scratch_.truncate(scratch_mark);
    doc_.entries.truncate(entries_mark);
    doc_.tables.truncate(tables_mark);
    doc_.indexes.resize(indexes_mark);
    doc_.elements.truncate(elements_mark);
    doc_.arrays.truncate(arrays_mark);
    doc_.truncate_own(own_mark);
    return value;
  }
  list.first = static_cast<std::uint32_t>(doc_.elements.size());
  list.count = static_cast<std::uint32_t>(scratch_.size() - scratch_mark);
  for (std::size_t i = scratch_mark; i < scratch_.size(); ++i) {
    doc_.elements.push_back(scratch_[i]);
  }
  scratch_.truncate(scratch_mark);
  value.ref = static_cast<std::uint32_t>(doc_.arrays.push_back(list));
  return value;
}

Value Parser::parse_inline_table() {
  const std::size_t open = pos_;
  DepthGuard depth(*this);
  LabelScope scope(*this, "inline table");
  ++pos_;
  const std::uint32_t irregular = irregular_;
  const std::uint32_t table = make_table(doc_, TableKind::Inline);
  std::size_t lead = pos_;
  skip_blanks();
  if (peek() == '}') {
    doc_.tables[table].leading_begin = off(lead);
    doc_.tables[table].open = off(pos_);
  } else {
    while (true) {
      const int c = peek();
      if (c == -1 || !(chars::kBareKey.v[c] || c == '"' || c == '\'')) {
        fail(pos_, {"`}`"});
      }
      const std::size_t key_start = pos_;
      const std::size_t first_key = parse_key_path();
      if (keys_.size() - first_key > 1) {
        ++irregular_;
      }
      Value value = parse_assigned_value();
      skip_blanks();
      value.trailing_end = off(pos_);
      file_inline(table, key_start, first_key, lead, value);
      keys_.resize(first_key);
      if (peek() == '}') {
        break;
      }
      if (peek() != ',') {
        fail(pos_, {"`}`"});
      }
      lead = ++pos_;
      skip_blanks();
    }
  }
  ++pos_;  // '}'
  Value value;
  value.kind = Kind::InlineTable;
  value.flags = irregular_ == irregular ? kVerbatim : 0;
  value.source_begin = off(open);
  value.source_end = off(pos_);
  value.ref = table;
  return value;
}

void Parser::file_inline(std::uint32_t table, std::size_t key_start, std::size_t first_key,
                         std::size_t leading, const Value& value) {
  const std::size_t count = keys_.size() - first_key;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    const Lookup found = find(doc_, table, doc_.view(keys_[first_key + i].decoded));
    if (found.entry == kNone) {
      table = add_table(table, first_key, i, found.hash, Kind::InlineTable, TableKind::Dotted);
      continue;
    }
    const Value& held = doc_.entries[found.entry].value;
    if (held.kind == Kind::InlineTable && doc_.tables[held.ref].kind == TableKind::Dotted) {
      table = held.ref;
    } else {
      fail_extend(key_start, first_key, i, held.kind);
    }
  }
  const std::string_view name = doc_.view(keys_.back().decoded);
  const Lookup found = find(doc_, table, name);
  if (found.entry != kNone) {
    fail_labelled(key_start, nullptr, {}, "duplicate key `" + std::string(name) + "`");
  }
  Entry entry = make_entry(first_key, count - 1, off(leading));
  entry.value = value;
  append_entry(doc_, table, entry, found.hash);
}

namespace {

Result<std::uint32_t, ParseError> run(Parser& parser) {
  try {
    return parser.parse_root();
  } catch (Failure& failure) {
    Failure first = parser.first_failure(std::move(failure));
    return Result<std::uint32_t, ParseError>::failure(
        ParseError{first.offset, std::move(first.message)});
  }
}

}  // namespace

Result<std::uint32_t, ParseError> parse_into(Document& doc, std::string_view text,
                                             std::uint32_t base) {
  Parser parser(doc, text, base);
  return run(parser);
}

Result<Document, ParseError> parse(std::string_view text) {
  Document doc(text);
  // More than most texts need (the shortest entry, "a=1" and a line break, takes four bytes):
  // reserving costs address space only, while growing past a reservation copies everything.
  doc.entries.reserve(text.size() / 6 + 16);
  doc.tables.reserve(text.size() / 24 + 16);
  doc.key_extras.reserve(text.size() / 24 + 16);
  Parser parser(doc, text, 0);
  Result<std::uint32_t, ParseError> root = run(parser);
  if (!root.ok()) {
    return Result<Document, ParseError>::failure(std::move(root.error()));
  }
  doc.root = root.value();
  doc.trailing = parser.trailing();
  // The tables that headers made, by position: the positions are 1 to the number of headers.
  for (std::uint32_t id = 0; id < doc.tables.size(); ++id) {
    if (doc.tables[id].position != kNone) {
      doc.headers.push_back(kNone);
    }
  }
  for (std::uint32_t id = 0; id < doc.tables.size(); ++id) {
    if (doc.tables[id].position != kNone) {
      doc.headers[doc.tables[id].position - 1] = id;
    }
  }
  return doc;
}

Result<Document> parse_document(std::string_view text) {
  Result<Document, ParseError> doc = parse(text);
  if (!doc.ok()) {
    return Result<Document>::failure(render_report(text, doc.error()));
  }
  return std::move(doc.value());
}

std::string decode_string(std::string_view source) {
  std::string out;
  Parser::decode_string_into(source, out);
  return out;
}

}  // namespace corvel::document
