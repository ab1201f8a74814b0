// The parser's entry points and the grammar of lines: comments, key/value lines, key paths,
// headers, and the filing of what they make into tables, with the checks for repeated keys.
// Values are read in nested_values.cc and scalars.cc; the focused read in focused_read.cc.
#include "document/parser.h"

#include <algorithm>
#include <cassert>

#include "document/key_hash.h"
#include "document/parser_impl.h"
#include "support/limits.h"
#include "support/utf8.h"

namespace corvel::document {
namespace {

using support::kMaxKeys;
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

namespace {

// What a document asks of its parser: the texts it asks about have parsed before.
const Reader kReader = {
    [](Document& doc, std::string_view text, std::uint32_t base) {
      const Result<TableId, ParseError> root = parse_into(doc, text, base, doc.version());
      assert(root.ok());
      return root.value();
    },
    [](Document& doc, std::string_view text, std::uint32_t base) {
      const Result<ListId, ParseError> list = parse_array_into(doc, text, base, doc.version());
      assert(list.ok());
      return list.value();
    },
    decode_string_into,
};

}  // namespace

Parser::Parser(Document& doc, std::string_view text, std::uint32_t base, TomlVersion version)
    : doc_(doc),
      build_(doc),
      data_(text.data()),
      size_(text.size()),
      base_(base),
      toml_1_1_(version == TomlVersion::v1_1) {
  build_.set_reader(kReader);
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

void Parser::fail_duplicate(std::size_t at, std::string_view key, const std::string* table) {
  std::string cause = "duplicate key `";
  cause += key;
  cause += '`';
  if (table != nullptr) {
    cause += table->empty() ? " in document root" : " in table `" + *table + "`";
  }
  fail_labelled(at, nullptr, {}, cause);
}

TableId Parser::parse_root() {
  if (size_ >= kMaxText || base_ > kMaxText) {
    fail_labelled(0, nullptr, {}, "file too large");
  }
  root_ = build_.make_table(TableKind::Header);
  current_ = root_;
  current_focus_ = focus_.empty() ? kInside : 0;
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
      if (!focused_ || !skim_header(pending)) {
        parse_header(pending);
      }
      pending = pos_;
    } else if (c != -1) {
      if (!focused_ || (!off_section_ && current_focus_ == kInside) || !skim_line()) {
        parse_key_value(pending);
      } else if (whole_sections_ && !off_section_) {
        begin_lines_left_out(pending);
      }
      pending = pos_;
    }
  }
  flush_pending();
  if (focused_) {
    close_off_section();
    end_lines_left_out(pending);
    end_left_out(off(pending));
  }
  trailing_ = {off(pending), off(size_)};
  if (has_cr_) {
    build_.saw_cr();
  }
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

void Parser::fail_line_end(std::initializer_list<std::string_view> expected) {
  if (expected.size() == 0) {
    // A line that holds only blanks or a comment, ended by something else.
    fail_labelled(pos_, "key");
  }
  fail(pos_, expected);
}

// `pending` is where the text in front of the line's key began.
void Parser::parse_key_value(std::size_t pending) {
  const std::size_t key_start = pos_;
  // Most lines hold a single bare key: it is read without the key path machinery.
  const std::size_t bare_end = chars::skip_bare(data_, pos_, size_);
  std::size_t after = bare_end;
  while (after < size_ && chars::is_blank(data_[after])) {
    ++after;
  }
  if (bare_end > pos_ && peek_at(after) == '=') {
    const std::string_view name(data_ + pos_, bare_end - pos_);
    const std::uint64_t hash = key_hash::hash64(name);
    const ParsedKey key{off(pos_),
                        off(bare_end),
                        static_cast<std::uint32_t>(hash),
                        hash,
                        {off(pos_), off(bare_end)},
                        KeyForm::Bare};
    pos_ = after;
    if (leave_out(key)) {
      if (whole_sections_ && !off_section_) {
        begin_lines_left_out(pending);
      }
      parse_left_out(off_section_ ? off_path_ : table_path(current_), 0, &key);
      return;
    }
    end_lines_left_out(pending);
    std::uint32_t value_begin;
    const ParsedValue value = parse_assigned_value(value_begin);
    const std::uint32_t end = end_value_line();
    note_written_anew(value);
    file_single(key_start, key, make_value_entry(key, off(pending), value, value_begin, end));
    return;
  }
  const std::size_t first_key = parse_key_path();
  end_lines_left_out(pending);
  if (whole_sections_ && !off_section_ && current_focus_ != kInside) {
    keep_filed_off_path(first_key);
  }
  if (focused_ && (off_section_ || (current_focus_ != kInside && !whole_sections_))) {
    const std::size_t on = off_section_ ? 0 : keys_on_path(current_focus_, first_key);
    if (first_key + on < keys_.size()) {
      // Off the path from the key after `on`: the keys before it are filed as any are.
      const std::uint64_t path =
          off_section_ ? off_path_
                       : table_path(on == 0 ? current_
                                            : walk_keys(current_, first_key, first_key + on,
                                                        key_start, Walk::Line));
      parse_left_out(path, first_key + on, nullptr);
      keys_.resize(first_key);
      return;
    }
  }
  std::uint32_t value_begin;
  const ParsedValue value = parse_assigned_value(value_begin);
  const std::uint32_t end = end_value_line();
  note_written_anew(value);
  const Entry entry = make_value_entry(keys_.back(), off(pending), value, value_begin, end);
  if (keys_.size() - first_key == 1) {
    file_single(key_start, keys_.back(), entry);
  } else {
    const TableId table = walk_path(current_, first_key, key_start, Walk::Line);
    if (lookup(table, keys_.back()) != kNone) {
      const std::string name = header_name();
      fail_duplicate(key_start, doc_.view(keys_.back().decoded), &name);
    }
    build_.append_entry(table, entry);
  }
  keys_.resize(first_key);
}

std::size_t Parser::parse_key_path() {
  const std::size_t first = keys_.size();
  LabelScope scope(*this, "key");
  while (true) {
    if (keys_.size() - first == kMaxKeys) {
      fail(pos_, {}, "recursion limit exceeded");
    }
    ParsedKey key;
    parse_simple_key(key);
    skip_blanks();
    keys_.push_back(key);
    if (peek() != '.') {
      return first;
    }
    ++pos_;
    skip_blanks();
  }
}

void Parser::parse_simple_key(ParsedKey& key) {
  const std::size_t start = pos_;
  const int c = peek();
  key.source_begin = off(start);
  if (c != -1 && chars::kBareKey.v[c]) {
    pos_ = chars::skip_bare(data_, pos_ + 1, size_);
    key.form = KeyForm::Bare;
    key.decoded = {key.source_begin, off(pos_)};
  } else {
    bool escaped = false;
    if (c == '"') {
      parse_basic_string(true, &escaped);
    } else if (c == '\'') {
      parse_literal_string(true);
    } else {
      fail(pos_);
    }
    if (!escaped) {
      key.form = c == '"' ? KeyForm::Basic : KeyForm::Literal;
      key.decoded = {key.source_begin + 1, off(pos_) - 1};
    } else {
      // Interned, for the lookups and messages while the document is parsed; entries decode
      // such keys again when asked.
      key.form = KeyForm::Escaped;
      decode_buffer_.clear();
      decode_string_into({data_ + start, pos_ - start}, decode_buffer_);
      key.decoded = doc_.intern(decode_buffer_);
    }
  }
  key.source_end = off(pos_);
  key.hash64 = key_hash::hash64(doc_.view(key.decoded));
  key.hash = static_cast<std::uint32_t>(key.hash64);
}

Entry Parser::make_entry(const ParsedKey& parsed, std::uint32_t lead) const {
  Entry entry{};
  entry.hash = parsed.hash;
  entry.key_begin = parsed.source_begin;
  entry.lead_begin = lead;
  entry.value_begin = kNone;
  entry.value_end = kNone;
  entry.next = kNone;
  entry.ref = kNone;
  entry.state = EntryState::Live;
  entry.key_form = parsed.form;
  return entry;
}

EntryId Parser::lookup(TableId table, const ParsedKey& key, Child* child) {
  if (table == current_) {
    flush_pending(true);
  }
  const Table& t = doc_.table(table);
  if (t.count > kIndexThreshold && t.index == kNone) {
    KeyIndex::index_table(doc_, table);
  }
  return build_.find_filed(table, doc_.view(key.decoded), key.hash, child);
}

void Parser::flush_pending(bool for_lookup) {
  if (pending_.empty()) {
    return;
  }
  const EntryId repeated = for_lookup || doc_.table(current_).index != kNone
                               ? KeyIndex::file_batch(doc_, current_, pending_)
                               : KeyIndex::first_repeat(doc_, pending_);
  if (repeated != kNone) {
    const Entry& entry = doc_.entry(repeated);
    const std::string table = header_name();
    fail_duplicate(entry.key_begin - base_, doc_.decoded_key(entry, key_scratch_), &table);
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

TableId Parser::add_table(TableId parent, std::size_t key, Kind kind, TableKind table_kind) {
  Entry entry = make_entry(keys_[key], kNone);
  const TableId made =
      build_.make_table(table_kind, kind == Kind::InlineTable ? kInValue : std::uint8_t{0});
  entry.kind = kind;
  entry.ref = made;
  build_.append_entry(parent, entry);
  if (kind == Kind::InlineTable) {
    build_.dotted_in_value(made, parent);
  }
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

TableId Parser::walk_keys(TableId table, std::size_t first_key, std::size_t end, std::size_t at,
                          Walk how) {
  for (std::size_t i = 0; first_key + i < end; ++i) {
    const ParsedKey& key = keys_[first_key + i];
    // Inline tables are never large while they are read, and no lines are held back for them.
    Child child;
    const EntryId found = how == Walk::Inline
                              ? build_.find_filed(table, doc_.view(key.decoded), key.hash, &child)
                              : lookup(table, key, &child);
    if (found == kNone) {
      table = how == Walk::Inline
                  ? add_table(table, first_key + i, Kind::InlineTable, TableKind::Dotted)
              : how == Walk::Header
                  ? add_table(table, first_key + i, Kind::Table, TableKind::Implied)
                  : add_table(table, first_key + i, Kind::Table, TableKind::Dotted);
      continue;
    }
    // A header goes on into the table the lookup tells of, without reading the entry.
    if (how == Walk::Header && child.holds == Child::Holds::Table) {
      table = child.ref.table();
      continue;
    }
    const Entry& held = doc_.entry(found);
    const bool dotted = (held.kind == Kind::Table || held.kind == Kind::InlineTable) &&
                        doc_.table(held.ref.table()).kind == TableKind::Dotted;
    switch (how) {
      case Walk::Line:
        if (held.kind == Kind::Table && dotted) {
          if (doc_.table(table).last != found) {
            // A line of this dotted key after a line of another: the writer brings them
            // together.
            build_.regrouped(current_);
          }
          table = held.ref.table();
          continue;
        }
        if (held.kind == Kind::Table || held.kind == Kind::ArrayOfTables) {
          // A dotted key may not reach into a table that a header made or implied.
          fail_duplicate(at, doc_.view(key.decoded));
        }
        break;
      case Walk::Header:
        if (held.kind == Kind::Table) {
          table = held.ref.table();
          continue;
        }
        if (held.kind == Kind::ArrayOfTables) {
          table = doc_.table_list(held.ref.table_list()).last;
          continue;
        }
        break;
      case Walk::Inline:
        if (held.kind == Kind::InlineTable && dotted) {
          table = held.ref.table();
          continue;
        }
        break;
    }
    fail_extend(at, first_key, i, held.kind);
  }
  return table;
}

Entry Parser::make_value_entry(const ParsedKey& key, std::uint32_t lead, const ParsedValue& value,
                               std::uint32_t value_begin, std::uint32_t end) const {
  Entry entry = make_entry(key, lead);
  entry.kind = value.kind;
  entry.flags = value.flags;
  entry.ref = value.ref;
  entry.value_begin = value_begin;
  entry.value_end = end;
  return entry;
}

void Parser::file_single(std::size_t key_start, const ParsedKey& key, const Entry& entry) {
  if (doc_.table(current_).count >= kIndexThreshold) {
    // A large table: the line is held back, and checked for repeats in bulk. Without an
    // index, the bulk check covers every entry of the table, the ones before this too.
    if (pending_.empty() && doc_.table(current_).index == kNone) {
      doc_.for_each_entry(current_, [&](EntryId id) {
        pending_.push_back({doc_.entry(id).hash, id.value()});
      });
    }
    pending_.push_back({entry.hash, build_.append_unfiled(current_, entry).value()});
    return;
  }
  if (build_.find_filed(current_, doc_.view(key.decoded), key.hash) != kNone) {
    const std::string name = header_name();
    fail_duplicate(key_start, doc_.view(key.decoded), &name);
  }
  build_.append_entry(current_, entry);
}

EntryId Parser::file_inline(TableId table, std::size_t key_start, std::size_t first_key,
                            std::uint32_t lead, const ParsedValue& value, std::uint32_t value_begin,
                            std::size_t end) {
  table = walk_path(table, first_key, key_start, Walk::Inline);
  const ParsedKey& last = keys_.back();
  if (build_.find_filed(table, doc_.view(last.decoded), last.hash) != kNone) {
    fail_duplicate(key_start, doc_.view(last.decoded));
  }
  return build_.append_entry(table, make_value_entry(last, lead, value, value_begin, off(end)));
}

void Parser::parse_header(std::size_t pending) {
  const std::size_t start = pos_;
  const bool array = peek_at(pos_ + 1) == '[';
  std::uint32_t inside;
  std::uint32_t line_end;
  {
    LabelScope scope(*this, "table header");
    pos_ += array ? 2 : 1;
    inside = off(pos_);
    skip_blanks();
    parse_key_path();
    if (peek() != ']' || (array && peek_at(pos_ + 1) != ']')) {
      fail(pos_, {"`.`", array ? "`]]`" : "`]`"});
    }
    pos_ += array ? 2 : 1;
    line_end = end_value_line();
  }
  file_header(start, array, {off(pending), line_end}, inside);
}

void Parser::file_header(std::size_t header_start, bool array, Text header_line,
                         std::uint32_t inside) {
  // A header's key path is the only one on the stack.
  const std::size_t count = keys_.size();
  const auto name_section = [&] {
    header_keys_.clear();
    for (const ParsedKey& key : keys_) {
      header_keys_.push_back(key.decoded);
    }
    keys_.clear();
  };
  if (focused_) {
    close_off_section();
    end_lines_left_out(header_line.begin - base_);
    const std::size_t on = focus_.empty() ? count : keys_on_path(0, 0);
    if (on < count) {
      // Off the path from the key after `on`: the tables before it are filed as any are.
      const TableId below = on == 0 ? root_ : walk_keys(root_, 0, on, header_start, Walk::Header);
      if (whole_sections_) {
        leave_section(below, on, header_line.begin);
      }
      file_left_out_header(below, on, array);
      name_section();
      return;
    }
    end_left_out(header_line.begin);
    // What follows is filed: it cannot go through the last member off the path.
    member_mark_.set = false;
    off_section_ = false;
  }
  // Counts the headers filed, in order.
  const std::uint32_t position = ++headers_seen_;
  const TableId table = walk_path(root_, 0, header_start, Walk::Header);
  const EntryId found = lookup(table, keys_.back());
  const auto duplicate = [&] {
    const std::string where = count == 1 ? "" : joined_keys(0, count - 1);
    fail_duplicate(header_start, doc_.view({keys_.back().source_begin, keys_.back().source_end}),
                   &where);
  };
  // The key of the header's table: the header's last key, with the blanks inside the brackets.
  Entry entry = make_entry(keys_[count - 1], inside);
  TableId made = kNone;
  if (array) {
    if (found == kNone) {
      made = build_.make_table(TableKind::Header);
      entry.kind = Kind::ArrayOfTables;
      entry.ref = build_.make_table_list(made);
      build_.append_entry(table, entry);
    } else if (doc_.entry(found).kind == Kind::ArrayOfTables) {
      made = build_.make_table(TableKind::Header);
      build_.add_member(doc_.entry(found).ref.table_list(), made);
    } else {
      duplicate();
    }
  } else if (found == kNone) {
    made = build_.make_table(TableKind::Header);
    entry.kind = Kind::Table;
    entry.ref = made;
    build_.append_entry(table, entry);
  } else {
    const Entry held = doc_.entry(found);
    if (held.kind != Kind::Table || doc_.table(held.ref.table()).kind != TableKind::Implied) {
      duplicate();
    }
    // An implied table that gets its own header moves to the end of its parent's entries,
    // under the key as this header spells it.
    made = held.ref.table();
    build_.drop_entry(table, found);
    entry.kind = Kind::Table;
    entry.ref = made;
    build_.append_entry(table, entry);
  }
  build_.set_header(made, position, header_line, array);
  current_ = made;
  if (focused_) {
    current_focus_ = focus_.empty() ? kInside : 0;
    for (std::size_t i = 0; i < keys_.size() && current_focus_ != kOff; ++i) {
      current_focus_ = focus_after(current_focus_, doc_.view(keys_[i].decoded), keys_[i].hash64);
    }
  }
  name_section();
}

namespace {

Result<TableId, ParseError> run(Parser& parser) {
  try {
    return parser.parse_root();
  } catch (Failure& failure) {
    Failure first = parser.first_failure(std::move(failure));
    return Result<TableId, ParseError>::failure(ParseError{first.offset, std::move(first.message)});
  }
}

}  // namespace

Result<TableId, ParseError> parse_into(Document& doc, std::string_view text, std::uint32_t base,
                                       TomlVersion version) {
  Parser parser(doc, text, base, version);
  return run(parser);
}

Result<ListId, ParseError> parse_array_into(Document& doc, std::string_view text,
                                            std::uint32_t base, TomlVersion version) {
  Parser parser(doc, text, base, version);
  try {
    return parser.parse_kept_array();
  } catch (Failure& failure) {
    return Result<ListId, ParseError>::failure(
        ParseError{failure.offset, std::move(failure.message)});
  }
}

namespace {

// Parses the whole of `text` into a document of its own; for a lookup of `*key_path` when it
// is given (see parse_for).
Result<Document, ParseError> parse_whole(std::string_view text, TomlVersion version,
                                         const std::span<const std::string>* key_path,
                                         bool elements) {
  Document doc(text, version);
  Parser parser(doc, text, 0, version);
  if (key_path != nullptr) {
    parser.focus_on(*key_path);
  }
  if (elements) {
    parser.keep_elements();
  }
  // More than most texts need (the shortest entry, "a=1" and a line break, takes four bytes):
  // reserving costs address space only, while growing past a reservation copies everything.
  parser.reserve_parts();
  Result<TableId, ParseError> root = run(parser);
  if (key_path != nullptr && (!root.ok() || !parser.left_out_agrees())) {
    // The fault, and its message, may lie in what was left out; or the paths kept need the
    // order of the lines to tell. Reading the whole text tells both.
    return parse_whole(text, version, nullptr, elements);
  }
  if (!root.ok()) {
    return Result<Document, ParseError>::failure(std::move(root.error()));
  }
  parser.finish_document(root.value());
  return doc;
}

}  // namespace

Result<Document, ParseError> parse(std::string_view text, TomlVersion version) {
  return parse_whole(text, version, nullptr, false);
}

Result<Document, ParseError> parse_for(std::string_view text, TomlVersion version,
                                       std::span<const std::string> key_path, bool elements) {
  return parse_whole(text, version, &key_path, elements);
}

Result<Document> parse_document(std::string_view text, TomlVersion version) {
  Result<Document, ParseError> doc = parse(text, version);
  if (!doc.ok()) {
    return Result<Document>::failure(render_report(text, doc.error()));
  }
  return std::move(doc.value());
}

Result<std::string, ParseError> decode_quoted_key(std::string_view quoted, TomlVersion version) {
  // The key of a line of its own: the parser reads and checks it as it reads any key.
  const std::string line = std::string(quoted) + " = 0\n";
  Result<Document, ParseError> doc = parse(line, version);
  if (!doc.ok()) {
    ParseError error = std::move(doc.error());
    error.offset = std::min(error.offset, quoted.size());
    return Result<std::string, ParseError>::failure(std::move(error));
  }
  EntryId only = kNone;
  doc.value().for_each_entry(doc.value().root(), [&](EntryId id) { only = id; });
  std::string scratch;
  const Entry& entry = doc.value().entry(only);
  if (entry.kind == Kind::Table || doc.value().entry(only).value_begin == kNone) {
    // A dotted key: the text held more than one key.
    return Result<std::string, ParseError>::failure(ParseError{quoted.size(), "invalid key"});
  }
  return std::string(doc.value().decoded_key(entry, scratch));
}

std::string decode_string(std::string_view source) {
  std::string out;
  decode_string_into(source, out);
  return out;
}

}  // namespace corvel::document
