#include "document/document.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "document/key_index.h"
#include "document/layout.h"
#include "document/parser.h"
#include "document/scan.h"
#include "document/spelling.h"

namespace corvel::document {
namespace {

// One step over a word of the key: cheap, since the end mixes everything again.
std::uint64_t step(std::uint64_t h, std::uint64_t word) {
  h = (h ^ word) * 0x9E3779B97F4A7C15ULL;
  return h ^ (h >> 29);
}

// Spreads every bit of `x` over all bits of the result (the finalizer of MurmurHash3), so
// that the low bits, which pick an index slot, depend on every byte of the key.
std::uint64_t finish(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

}  // namespace

std::uint32_t hash_key(std::string_view key) {
  return static_cast<std::uint32_t>(hash_key64(key));
}

std::uint64_t hash_key64(std::string_view key) {
  // Whole words, the last one overlapping the one before; short keys in two loads at most.
  const auto load64 = [](const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
  };
  const auto load32 = [](const char* at) {
    std::uint32_t word;
    std::memcpy(&word, at, 4);
    return std::uint64_t{word};
  };
  const char* p = key.data();
  const std::size_t n = key.size();
  std::uint64_t h = 0x243F6A8885A308D3ULL ^ n;
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      h = step(h, load64(p + i));
    }
    h = step(h, load64(p + n - 8));
  } else if (n >= 4) {
    h = step(h, load32(p) << 32 | load32(p + n - 4));
  } else if (n > 0) {
    h = step(h, std::uint64_t{static_cast<unsigned char>(p[0])} << 16 |
                    std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
                    static_cast<unsigned char>(p[n - 1]));
  }
  return finish(h);
}

Document::Document(std::string_view input, TomlVersion version)
    : input_(input), version_(version) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Text Document::intern(std::string_view bytes) {
  const std::uint32_t begin = own_end();
  own_.append(bytes.data(), bytes.size());
  return {begin, own_end()};
}

std::string_view Document::decoded_key(const Entry& entry, std::string& scratch) const {
  const std::string_view from = rest(entry.key_begin);
  switch (entry.key_form) {
    case KeyForm::Bare: {
      std::size_t n = 0;
      while (n < from.size() && scan::is_bare_key(from[n])) {
        ++n;
      }
      return from.substr(0, n);
    }
    case KeyForm::Basic:
    case KeyForm::Literal: {
      const char quote = entry.key_form == KeyForm::Basic ? '"' : '\'';
      const auto* close =
          static_cast<const char*>(std::memchr(from.data() + 1, quote, from.size()));
      return from.substr(1, static_cast<std::size_t>(close - from.data()) - 1);
    }
    case KeyForm::Escaped:
      scratch.clear();
      decode_string_into(from.substr(0, scan::key(from, 0)), scratch);
      return scratch;
    case KeyForm::Made: {
      std::uint32_t size;
      std::memcpy(&size, from.data(), sizeof size);
      return from.substr(sizeof size, size);
    }
  }
  return {};
}

EntryId Document::find(TableId table, std::string_view key) const {
  const EntryId id = find_filed(table, key, hash_key(key));
  return id != kNone && entries_[id].state == EntryState::Live ? id : kNone;
}

EntryId Document::find_filed(TableId table, std::string_view key, std::uint32_t hash,
                             Child* child) const {
  const Table& t = tables_[table];
  if (t.index != kNone) {
    return KeyIndex::find(*this, table, key, hash, child);
  }
  if ((t.key_bits & key_bit(hash)) == 0) {
    return kNone;
  }
  std::string scratch;
  for (EntryId id = t.first; id != kNone; id = entries_[id].next) {
    const Entry& e = entries_[id];
    if (e.hash == hash && e.state != EntryState::Removed && decoded_key(e, scratch) == key) {
      if (child != nullptr) {
        *child = KeyIndex::unpacked(KeyIndex::child_of(*this, id));
      }
      return id;
    }
  }
  return kNone;
}

EntryId Document::append_entry(TableId table, const Entry& entry) {
  const EntryId id = append_unfiled(table, entry);
  const Table& t = tables_[table];
  if (t.index != kNone || t.count > kIndexThreshold) {
    KeyIndex::insert(*this, table, id);
  }
  return id;
}

EntryId Document::append_unfiled(TableId table, const Entry& entry) {
  const auto id = entries_.push_back(entry);
  entries_[id].next = kNone;
  Table& t = tables_[table];
  if (t.last == kNone) {
    t.first = id;
  } else {
    entries_[t.last].next = id;
  }
  t.last = id;
  ++t.count;
  t.key_bits |= key_bit(entry.hash);
  return id;
}

TableId Document::make_table(TableKind kind) {
  Table table;
  table.kind = kind;
  return tables_.push_back(table);
}

EntryId Document::get_for_writing(TableId table, std::string_view key, std::string_view spelled) {
  const std::uint32_t hash = hash_key(key);
  const EntryId found = find_filed(table, key, hash);
  if (found != kNone) {
    return found;
  }
  // The key is kept as its length and its bytes. It may point into the own bytes, which the
  // appending can move.
  const std::string copy(key);
  const auto size = static_cast<std::uint32_t>(copy.size());
  const std::uint32_t record = own_end();
  own_.append(reinterpret_cast<const char*>(&size), sizeof size);
  own_.append(copy.data(), copy.size());
  Entry entry{};
  entry.hash = hash;
  entry.key_begin = record;
  entry.lead_begin = kNone;
  entry.value_begin = kNone;
  entry.value_end = kNone;
  entry.ref = kNone;
  entry.state = EntryState::Empty;
  entry.key_form = KeyForm::Made;
  const EntryId id = append_entry(table, entry);
  if (!spelled.empty()) {
    layout().spelled_as(id, spelled);
  }
  if (tables_[table].kind == TableKind::Inline) {
    layout().style_new_inline_entry(*this, table, id);
  }
  return id;
}

void Document::give_header(TableId parent, EntryId entry) {
  // The key's decoration was that of a line: a header spells the key anew.
  entries_[entry].lead_begin = kNone;
  Table& t = tables_[entries_[entry].ref.table()];
  t.kind = TableKind::Header;
  t.flags &= static_cast<std::uint8_t>(~kMadeDotted);
  changed_tables();
  move_entry_before(parent, entry, kNone);
}

EntryId Document::removed_entry(TableId table, std::string_view key) const {
  std::string scratch;
  for (EntryId id = tables_[table].first; id != kNone; id = entries_[id].next) {
    const Entry& e = entries_[id];
    if (e.state == EntryState::Removed && decoded_key(e, scratch) == key) {
      return id;
    }
  }
  return kNone;
}

void Document::remove(TableId table, std::string_view key) {
  const EntryId id = find_filed(table, key, hash_key(key));
  if (id != kNone) {
    remove_entry(table, id);
  }
}

void Document::remove_entry(TableId table, EntryId entry) {
  const Entry& e = entries_[entry];
  if (e.state == EntryState::Live && !is_value(e.kind)) {
    changed_tables();
  }
  if (tables_[table].kind == TableKind::Inline && e.state == EntryState::Live) {
    layout().remove_inline_entry(*this, table, entry);
  }
  Text left;
  if (e.state == EntryState::Live && e.lead_begin != kNone && is_value(e.kind) &&
      !in_value(tables_[table])) {
    left = layout().left_on_removal(*this, table, entry);
  } else if (e.state == EntryState::Live && e.kind == Kind::Table &&
             tables_[e.ref.table()].position != kNone) {
    layout().removing_section(*this, table, entry);
  }
  const bool live = e.state == EntryState::Live;
  drop_entry(table, entry);
  if (left.present()) {
    entries_[entry].flags |= kLeftText;
    left_[entry] = left;
  }
  if (live && !in_value(tables_[table])) {
    layout().removed_from(*this, table);
  }
}

void Document::drop_entry(TableId table, EntryId entry) {
  Entry& e = entries_[entry];
  if (e.state == EntryState::Removed) {
    return;
  }
  KeyIndex::erase(*this, table, entry);
  e.state = EntryState::Removed;
  --tables_[table].count;
}

TableId Document::put_new_table(TableId parent, EntryId entry, TableRole role) {
  if (in_value(tables_[parent])) {
    const TableId made = make_table(TableKind::Inline);
    tables_[made].flags |= kOpen;
    layout().style_new_inline_table(*this, entry, made);
    Entry& e = entries_[entry];
    e.state = EntryState::Live;
    e.flags = 0;
    e.ref = made;
    e.kind = Kind::InlineTable;
    KeyIndex::refresh(*this, parent, entry);
    return made;
  }
  const Entry& was = entries_[entry];
  const bool in_place = was.state == EntryState::Live && is_value(was.kind);
  const TableKind kind = layout().new_table_kind(*this, parent, entry, role);
  if (kind != TableKind::Dotted) {
    changed_tables();
  }
  const TableId made = make_table(kind);
  if (kind == TableKind::Dotted) {
    tables_[made].flags |= kMadeDotted;
  }
  Entry& e = entries_[entry];
  e.state = EntryState::Live;
  e.flags = 0;
  e.ref = made;
  e.kind = Kind::Table;
  e.value_begin = kNone;
  e.value_end = kNone;
  KeyIndex::refresh(*this, parent, entry);
  layout().place_new_table(*this, parent, entry, made, role, in_place);
  return made;
}

void Document::move_entry_before(TableId table, EntryId entry, EntryId before) {
  if (before == entry) {
    return;
  }
  Table& t = tables_[table];
  // Out of the list, then in again in front of `before`.
  EntryId prev = kNone;
  for (EntryId id = t.first; id != entry; id = entries_[id].next) {
    prev = id;
  }
  (prev == kNone ? t.first : entries_[prev].next) = entries_[entry].next;
  if (t.last == entry) {
    t.last = prev;
  }
  prev = kNone;
  for (EntryId id = t.first; id != before; id = entries_[id].next) {
    prev = id;
  }
  entries_[entry].next = before;
  (prev == kNone ? t.first : entries_[prev].next) = entry;
  if (before == kNone) {
    t.last = entry;
  }
}

void Document::put_value(TableId parent, EntryId entry, EntryId from) {
  if (!in_value(tables_[parent])) {
    // The texts the line needs, from the entry as it stands before the value comes.
    if (entries_[entry].state == EntryState::Empty) {
      layout().place_new_entry(*this, parent, entry, entries_[from].kind);
    }
    from = layout().value_to_put(*this, parent, entry, from);
  }
  assign_value(parent, entry, from);
}

void Document::assign_value(TableId parent, EntryId entry, EntryId from) {
  Entry& e = entries_[entry];
  // A table that goes, or an implied table that now needs a header of its own, changes which
  // tables are written.
  if ((e.state == EntryState::Live && !is_value(e.kind)) ||
      tables_[parent].kind == TableKind::Implied) {
    changed_tables();
  }
  const Entry f = entries_[from];
  if (in_value(tables_[parent])) {
    // Inside an inline table the entry keeps the blanks after its "=", and the new value comes
    // without its comment, which would end the table's line.
    // (An empty entry made in an inline table holds those blanks as its value text.)
    Text leading;
    if (e.value_begin == kNone) {
      leading = intern(" ");
    } else if (e.state == EntryState::Empty) {
      leading = {e.value_begin, e.value_end};
    } else {
      leading = value_texts(*this, e).leading;
    }
    // The line break after it ends the scans of the value's source, as on a line of the
    // table: the own bytes that follow belong to other texts.
    const std::string text =
        std::string(view(leading)) + std::string(view(value_texts(*this, f).source)) + "\n";
    const Text value = intern(text);
    e.value_begin = value.begin;
    e.value_end = value.end - 1;
  } else {
    e.value_begin = f.value_begin;
    e.value_end = f.value_end;
  }
  e.state = EntryState::Live;
  e.kind = f.kind;
  e.flags = f.flags | kReplaced;
  e.ref = f.ref;
  KeyIndex::refresh(*this, parent, entry);
}

bool Document::gets_header_with_new_entry(TableId table) {
  return layout().grows(*this, table, tables_[table].count);
}

void Document::put_new_array(TableId parent, EntryId entry, EntryId from) {
  const std::string source(view(value_texts(*this, entries_[from]).source));
  put_value(parent, entry, parse_value("[" + source + "]"));
}

void Document::fill_from_inline(TableId table, EntryId from) {
  std::vector<EntryId> old;
  for_each_entry(table, [&](EntryId id) { old.push_back(id); });
  for (EntryId id : old) {
    remove_entry(table, id);
  }
  std::vector<EntryId> entries;
  for_each_entry(entries_[from].ref.table(), [&](EntryId id) { entries.push_back(id); });
  std::string scratch;
  for (EntryId id : entries) {
    const std::string key(decoded_key(entries_[id], scratch));
    // On a line of its own the value takes the blank a new line puts after "=", whatever it
    // had inside the braces; a dotted key's table is written as its own lines.
    EntryId value = id;
    if (entries_[id].value_begin != kNone) {
      value = parse_value(std::string(view(value_texts(*this, entries_[id]).source)));
    }
    assign_value(table, get_for_writing(table, key), value);
  }
}

EntryId Document::parse_value_text(std::string_view leading, std::string_view rest) {
  std::string text = "value =";
  text += leading;
  text += rest;
  text += '\n';
  const Text copy = intern(text);
  Result<TableId, ParseError> root = parse_into(*this, text, copy.begin, version_);
  // Blanks, a value source that has parsed, and blanks and a comment after it.
  assert(root.ok());
  return find(root.value(), "value");
}

EntryId Document::parse_value(std::string_view literal) {
  std::string text = "value = ";
  text += literal;
  text += '\n';
  const Text copy = intern(text);
  Result<TableId, ParseError> root = parse_into(*this, text, copy.begin, version_);
  // The literal is the source of a value that has parsed.
  assert(root.ok());
  return find(root.value(), "value");
}

void Document::set_layout(LayoutPolicy policy) {
  layout_ = make_layout(policy);
  layout_->attach(*this);
}

std::string Document::with_line_breaks(std::string_view text) const {
  if (!crlf_) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      out += '\r';
    }
    out += text[i];
  }
  return out;
}

Layout& Document::layout() {
  if (layout_ == nullptr) {
    layout_ = make_layout(LayoutPolicy::Specification);
  }
  return *layout_;
}

void Document::index_large_tables() {
  for (std::uint32_t i = 0; i < tables_.size(); ++i) {
    const TableId id(i);
    if (tables_[id].count > kIndexThreshold && tables_[id].index == kNone) {
      KeyIndex::index_table(*this, id);
    }
  }
}

// --- Containers inside values ---------------------------------------------------------------

namespace {

[[maybe_unused]] bool is_open(const Table& table) {
  return table.kind != TableKind::Inline || (table.flags & kOpen) != 0;
}

}  // namespace

TableId Document::open_table_of(TableId table, EntryId entry) {
  assert(is_open(tables_[table]));
  Entry& e = entries_[entry];
  e.flags &= static_cast<std::uint8_t>(~kVerbatim);
  tables_[e.ref.table()].flags |= kOpen;
  layout().opened_inline(e.ref.table(), table, kNone);
  return e.ref.table();
}

TableId Document::open_table_in(ListId list, std::uint32_t i) {
  assert(element_lists_[list].open);
  Element& e = elements_[element_at(list, i)];
  e.flags &= static_cast<std::uint8_t>(~kVerbatim);
  tables_[e.ref.table()].flags |= kOpen;
  layout().opened_inline(e.ref.table(), kNone, list);
  return e.ref.table();
}

ListId Document::array_of(EntryId entry) {
  if (entries_[entry].ref == kNone) {
    // From the "[" on: the parse ends at the "]", with no scan for it first.
    const Entry& e = entries_[entry];
    const auto start =
        e.value_begin + static_cast<std::uint32_t>(scan::blanks(rest(e.value_begin), 0));
    const ListId list = list_from_source({start, e.value_end});
    entries_[entry].ref = list;
  }
  return entries_[entry].ref.list();
}

ListId Document::array_in(ListId list, std::uint32_t i) {
  return array_of_element(element_at(list, i));
}

ListId Document::array_of_element(ElementId id) {
  if (elements_[id].ref == kNone) {
    const ListId made = list_from_source(elements_[id].source);
    elements_[id].ref = made;
  }
  return elements_[id].ref.list();
}

ListId Document::open_array_of(TableId table, EntryId entry) {
  assert(is_open(tables_[table]));
  const ListId list = array_of(entry);
  entries_[entry].flags &= static_cast<std::uint8_t>(~kVerbatim);
  element_lists_[list].open = true;
  layout().opened_array(list, table, entry);
  return list;
}

ListId Document::open_array_in(ListId list, std::uint32_t i) {
  assert(element_lists_[list].open);
  const ListId inner = array_in(list, i);
  elements_[element_at(list, i)].flags &= static_cast<std::uint8_t>(~kVerbatim);
  element_lists_[inner].open = true;
  return inner;
}

ListId Document::list_from_source(Text source) {
  // A source in the own bytes, which parsing can move, is read from a copy; the text read
  // stays where it is.
  std::string copy;
  if (source.end > input_.size()) {
    copy = view(source);
  }
  const std::string_view text = copy.empty() ? view(source) : copy;
  Result<ListId, ParseError> list = parse_array_into(*this, text, source.begin, version_);
  // The source parsed once already.
  assert(list.ok());
  return list.value();
}

ElementId Document::element_at(ListId list, std::uint32_t i) const {
  const ElementList& l = element_lists_[list];
  assert(i < l.count);
  return ElementId(l.order == kNone ? l.first.value() + i : orders_[l.order].at(i));
}

IdOrder& Document::element_order(ListId list) {
  ElementList& l = element_lists_[list];
  if (l.order == kNone) {
    std::vector<std::uint32_t> ids(l.count);
    for (std::uint32_t i = 0; i < l.count; ++i) {
      ids[i] = l.first.value() + i;
    }
    l.order = static_cast<std::uint32_t>(orders_.size());
    orders_.emplace_back(std::move(ids));
  }
  return orders_[l.order];
}

Element Document::element_from(EntryId from) const {
  const Entry& f = entries_[from];
  const Text source = value_texts(*this, f).source;
  Element made{};
  made.lead = {source.begin, source.begin};
  made.source = source;
  made.before_comma = {source.end, source.end};
  made.after = {source.end, source.end};
  made.ref = f.ref;
  made.kind = f.kind;
  made.flags = f.flags & kVerbatim;
  return made;
}

void Document::insert_element(ListId list, std::uint32_t i, EntryId from) {
  assert(element_lists_[list].open);
  Element made = element_from(from);
  layout().lay_out_new_element(*this, list, i, made);
  const auto id = elements_.push_back(made);
  element_order(list).insert(i, id.value());
  ++element_lists_[list].count;
  layout().end_comments_with_line_breaks(*this, list, i);
  if (i + 1 < element_lists_[list].count) {
    layout().end_comments_with_line_breaks(*this, list, i + 1);
  }
  layout().inserted_element(*this, list, i);
}

void Document::replace_element(ListId list, std::uint32_t i, EntryId from) {
  assert(element_lists_[list].open);
  Element& e = elements_[element_at(list, i)];
  const Element old = e;
  const Element made = element_from(from);
  e.source = made.source;
  e.ref = made.ref;
  e.kind = made.kind;
  e.flags = static_cast<std::uint8_t>((e.flags & kComma) | made.flags);
  layout().replaced_element(*this, list, i, old);
}

void Document::remove_element(ListId list, std::uint32_t i) {
  assert(element_lists_[list].open);
  layout().remove_element(*this, list, i);
  element_order(list).erase(i);
  --element_lists_[list].count;
  layout().end_comments_with_line_breaks(*this, list, i);
}

// --- Arrays of tables ---------------------------------------------------------------------

IdOrder& Document::member_order(TableListId list) {
  TableList& l = table_lists_[list];
  if (l.order == kNone) {
    std::vector<std::uint32_t> ids;
    ids.reserve(l.count);
    for (TableId m = l.first; m != kNone; m = tables_[m].next_member) {
      ids.push_back(m.value());
    }
    l.order = static_cast<std::uint32_t>(orders_.size());
    orders_.emplace_back(std::move(ids));
  }
  return orders_[l.order];
}

TableId Document::member_at(TableListId list, std::uint32_t i) {
  const TableList& l = table_lists_[list];
  assert(i < l.count);
  if (i + 1 == l.count) {
    return l.last;
  }
  if (i == 0) {
    return l.first;
  }
  return TableId(member_order(list).at(i));
}

TableId Document::insert_member(TableListId list, std::uint32_t i) {
  changed_tables();
  const TableId made = make_table(TableKind::Header);
  tables_[made].member = true;
  layout().place_new_member(*this, list, i, made);
  const std::uint32_t count = table_lists_[list].count;
  TableList& l = table_lists_[list];
  if (count == 0) {
    l.first = l.last = made;
  } else if (i == count) {
    tables_[l.last].next_member = made;
    l.last = made;
  } else if (i == 0) {
    tables_[made].next_member = l.first;
    l.first = made;
  } else {
    const TableId before = member_at(list, i - 1);
    tables_[made].next_member = tables_[before].next_member;
    tables_[before].next_member = made;
  }
  if (table_lists_[list].order != kNone) {
    orders_[table_lists_[list].order].insert(i, made.value());
  }
  ++table_lists_[list].count;
  return made;
}

void Document::remove_member(TableId table, EntryId entry, std::uint32_t i) {
  changed_tables();
  const TableListId list = entries_[entry].ref.table_list();
  if (table_lists_[list].count == 1) {
    remove_entry(table, entry);
    return;
  }
  const TableId removed = member_at(list, i);
  const TableId before = i == 0 ? TableId(kNone) : member_at(list, i - 1);
  TableList& l = table_lists_[list];
  if (before == kNone) {
    l.first = tables_[removed].next_member;
  } else {
    tables_[before].next_member = tables_[removed].next_member;
    if (l.last == removed) {
      l.last = before;
    }
  }
  if (l.order != kNone) {
    orders_[l.order].erase(i);
  }
  --l.count;
}

TableListId Document::put_new_table_list(TableId parent, EntryId entry) {
  changed_tables();
  if (entries_[entry].state == EntryState::Empty && !in_value(tables_[parent])) {
    layout().place_new_entry(*this, parent, entry, Kind::ArrayOfTables);
  }
  const auto list = table_lists_.push_back({});
  Entry& e = entries_[entry];
  e.state = EntryState::Live;
  e.kind = Kind::ArrayOfTables;
  e.flags = 0;
  e.ref = list;
  e.value_begin = kNone;
  e.value_end = kNone;
  KeyIndex::refresh(*this, parent, entry);
  return list;
}

// --- Building ---------------------------------------------------------------------------

void Document::Builder::set_header(TableId table, std::uint32_t position, Text line, bool member) {
  Table& t = doc_.tables_[table];
  t.kind = TableKind::Header;
  t.member = member;
  t.position = position;
  t.header_line() = line;
}

TableListId Document::Builder::make_table_list(TableId table) {
  return doc_.table_lists_.push_back({table, table, 1, kNone});
}

void Document::Builder::add_member(TableListId list, TableId table) {
  TableList& members = doc_.table_lists_[list];
  doc_.tables_[members.last].next_member = table;
  members.last = table;
  ++members.count;
}

void Document::Builder::close_inline(TableId table, Text closing, bool trailing_comma) {
  Table& t = doc_.tables_[table];
  t.closing() = closing;
  if (trailing_comma) {
    t.flags |= kTrailingComma;
  }
}

ListId Document::Builder::add_elements(const ReadElement* read, std::size_t count,
                                       std::uint32_t open, std::uint32_t close) {
  if (count > 1024) {
    doc_.elements_.reserve(doc_.elements_.size() + count);  // one move for a long array
  }
  ElementList list;
  list.first = doc_.elements_.next_id();
  list.count = static_cast<std::uint32_t>(count);
  // The text in front of each element is shared between it and what stands before it.
  Text* after_before = &list.opening;
  std::uint32_t space = open;
  for (std::size_t i = 0; i < count; ++i) {
    const ReadElement& r = read[i];
    const SplitText split = split_at_line_break(doc_, {space, r.source_begin});
    *after_before = split.before;
    Element e{};
    e.lead = split.rest;
    e.source = {r.source_begin, r.source_end};
    e.ref = r.ref;
    e.kind = r.kind;
    e.flags = r.flags;
    if (r.comma != kNone) {
      e.flags |= kComma;
      e.before_comma = {r.source_end, r.comma};
      space = r.comma + 1;
    } else {
      e.before_comma = {r.source_end, r.source_end};
      space = r.source_end;
    }
    const auto id = doc_.elements_.push_back(e);
    after_before = &doc_.elements_[id].after;
  }
  const SplitText split = split_at_line_break(doc_, {space, close});
  *after_before = split.before;
  list.source_end = close + 1;
  list.closing = split.rest;
  return doc_.element_lists_.push_back(list);
}

void Document::Builder::reserve_parts(std::size_t size) {
  doc_.entries_.reserve(size / 6 + 16);
  doc_.tables_.reserve(size / 24 + 16);
}

void Document::Builder::finish(TableId root, Text trailing) {
  doc_.root_ = root;
  doc_.trailing_ = trailing;
  // The tables that headers made, by position: the positions are 1 to the number of headers.
  std::uint32_t count = 0;
  for (const Table& t : doc_.tables_) {
    count += t.position != kNone ? 1 : 0;
  }
  doc_.headers_.resize(count);
  for (std::uint32_t i = 0; i < doc_.tables_.size(); ++i) {
    const TableId id(i);
    if (doc_.tables_[id].position != kNone) {
      doc_.headers_[doc_.tables_[id].position - 1] = id;
    }
  }
}

Document::Builder::Mark Document::Builder::mark() const {
  return {doc_.entries_.size(),  doc_.tables_.size(),        doc_.indexes_.size(),
          doc_.elements_.size(), doc_.element_lists_.size(), doc_.own_end()};
}

void Document::Builder::rollback(const Mark& mark) {
  doc_.entries_.truncate(mark.entries);
  doc_.tables_.truncate(mark.tables);
  doc_.indexes_.resize(mark.indexes);
  doc_.elements_.truncate(mark.elements);
  doc_.element_lists_.truncate(mark.lists);
  doc_.own_.truncate(mark.own_end - doc_.input_.size());
}

// --- IdOrder ----------------------------------------------------------------------------

IdOrder::IdOrder(std::vector<std::uint32_t> ids) : size_(static_cast<std::uint32_t>(ids.size())) {
  for (std::size_t at = 0; at < ids.size(); at += kChunk) {
    const std::size_t end = std::min(ids.size(), at + kChunk);
    chunks_.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(at),
                         ids.begin() + static_cast<std::ptrdiff_t>(end));
  }
  if (chunks_.empty()) {
    chunks_.emplace_back();
  }
  count_chunks();
}

void IdOrder::count_chunks() {
  const std::size_t n = chunks_.size();
  sums_.assign(n + 1, 0);
  for (std::size_t k = 1; k <= n; ++k) {
    sums_[k] += static_cast<std::uint32_t>(chunks_[k - 1].size());
    if (const std::size_t up = k + (k & (0 - k)); up <= n) {
      sums_[up] += sums_[k];
    }
  }
}

void IdOrder::resize_chunk(std::size_t c, int delta) {
  for (std::size_t k = c + 1; k < sums_.size(); k += k & (0 - k)) {
    sums_[k] = static_cast<std::uint32_t>(static_cast<std::int64_t>(sums_[k]) + delta);
  }
}

std::pair<std::size_t, std::size_t> IdOrder::find(std::uint32_t i) const {
  if (i >= size_) {
    return {chunks_.size() - 1, chunks_.back().size()};
  }
  // The most chunks from the start that hold at most i ids: the next one holds position i.
  const std::size_t n = chunks_.size();
  std::size_t step = 1;
  while (step * 2 <= n) {
    step *= 2;
  }
  std::size_t c = 0;
  std::uint32_t left = i;
  for (; step != 0; step /= 2) {
    if (c + step <= n && sums_[c + step] <= left) {
      c += step;
      left -= sums_[c];
    }
  }
  return {c, left};
}

std::uint32_t IdOrder::at(std::uint32_t i) const {
  const auto [c, k] = find(i);
  return chunks_[c][k];
}

void IdOrder::insert(std::uint32_t i, std::uint32_t id) {
  const auto [c, k] = find(i);
  std::vector<std::uint32_t>& chunk = chunks_[c];
  chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(k), id);
  ++size_;
  if (chunk.size() > 2 * kChunk) {
    std::vector<std::uint32_t> tail(chunk.begin() + kChunk, chunk.end());
    chunk.resize(kChunk);
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(tail));
    count_chunks();
  } else {
    resize_chunk(c, 1);
  }
}

void IdOrder::erase(std::uint32_t i) {
  const auto [c, k] = find(i);
  std::vector<std::uint32_t>& chunk = chunks_[c];
  chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(k));
  --size_;
  if (chunk.empty() && chunks_.size() > 1) {
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
    count_chunks();
  } else {
    resize_chunk(c, -1);
  }
}

Text key_source(const Document& doc, const Entry& entry) {
  if (entry.key_form == KeyForm::Made) {
    return {};
  }
  return {entry.key_begin,
          entry.key_begin + static_cast<std::uint32_t>(scan::key(doc.rest(entry.key_begin), 0))};
}

Text leaf_leading(const Document& doc, const Entry& entry) {
  if (entry.lead_begin == kNone) {
    return {};
  }
  return {entry.lead_begin, entry.lead_begin + static_cast<std::uint32_t>(
                                                   scan::to_key(doc.rest(entry.lead_begin), 0))};
}

Text leaf_trailing(const Document& doc, const Entry& entry) {
  if (entry.lead_begin == kNone) {
    return {};
  }
  const std::uint32_t end = key_source(doc, entry).end;
  return {end, end + static_cast<std::uint32_t>(scan::blanks(doc.rest(end), 0))};
}

Text dot_trailing(const Document& doc, const Entry& entry) {
  if (entry.key_form == KeyForm::Made) {
    return {};
  }
  const std::uint32_t end = key_source(doc, entry).end;
  const auto after = end + static_cast<std::uint32_t>(scan::blanks(doc.rest(end), 0));
  return doc.byte_at(after) == '.' ? Text{end, after} : Text{};
}

Text dot_leading(const Document& doc, const Entry& entry) {
  if (entry.key_form == KeyForm::Made) {
    return {};
  }
  // Back over the blanks in front of the key, without leaving the buffer that holds it.
  const auto floor =
      static_cast<std::uint32_t>(entry.key_begin >= doc.input().size() ? doc.input().size() : 0);
  std::uint32_t at = entry.key_begin;
  while (at > floor && scan::is_blank(static_cast<char>(doc.byte_at(at - 1)))) {
    --at;
  }
  return at > floor && doc.byte_at(at - 1) == '.' ? Text{at, entry.key_begin} : Text{};
}

SpelledPath spelled_path(const Document& doc, const Entry& entry) {
  const std::uint32_t begin = leaf_leading(doc, entry).end;
  const std::string_view text = doc.rest(begin);
  std::size_t at = 0;
  std::uint32_t keys = 1;
  while (begin + at != entry.key_begin) {
    at = scan::key(text, at);
    at = scan::blanks(text, at) + 1;  // the "."
    at = scan::blanks(text, at);
    ++keys;
  }
  return {begin, keys};
}

ValueTexts value_texts(const Document& doc, const Entry& entry) {
  const std::string_view text = doc.rest(entry.value_begin);
  const std::size_t source = scan::blanks(text, 0);
  std::size_t source_end;
  // A long array read into elements knows where it ends.
  if (const std::uint32_t end = entry.kind == Kind::Array && entry.ref != kNone
                                    ? doc.element_list(entry.ref.list()).source_end
                                    : kNone;
      end != kNone && end > entry.value_begin + source && end <= entry.value_end &&
      doc.byte_at(end - 1) == ']') {
    source_end = end - entry.value_begin;
  } else {
    source_end = scan::value(text, source);
  }
  const auto at = [&](std::size_t local) {
    return entry.value_begin + static_cast<std::uint32_t>(local);
  };
  return {{entry.value_begin, at(source)},
          {at(source), at(source_end)},
          {at(source_end), entry.value_end}};
}

SplitText split_at_line_break(const Document& doc, Text text) {
  if (!text.present()) {
    return {text, text};
  }
  const std::string_view bytes = doc.view(text);
  const std::size_t lf = bytes.find('\n');
  if (lf == std::string_view::npos) {
    return {{text.begin, text.begin}, text};
  }
  // A CR LF line break begins at its CR.
  const std::size_t at = lf > 0 && bytes[lf - 1] == '\r' ? lf - 1 : lf;
  const std::uint32_t split = text.begin + static_cast<std::uint32_t>(at);
  return {{text.begin, split}, {split, text.end}};
}

std::uint32_t value_source_end(const Document& doc, std::uint32_t at) {
  return at + static_cast<std::uint32_t>(scan::value(doc.rest(at), 0));
}

}  // namespace corvel::document
