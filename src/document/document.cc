// The document: its hash of keys (key_hash.h), its lookups, and the edits of its tables (entries,
// tables made and removed, values put).
#include "document/document.h"

#include <cstring>
#include <string>
#include <vector>

#include "document/key_hash.h"
#include "document/key_index.h"
#include "document/layout.h"
#include "document/scan.h"

namespace corvel::document {
std::uint32_t hash_key(std::string_view key) {
  return static_cast<std::uint32_t>(hash_key64(key));
}

std::uint64_t hash_key64(std::string_view key) {
  return key_hash::hash64(key);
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
      reader_->decode_string(from.substr(0, scan::key(from, 0)), scratch);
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

void Document::edited(TableId table) {
  Table& t = tables_[table];
  if (t.kind == TableKind::Header || t.kind == TableKind::Implied) {
    t.flags |= kEdited;
  } else {
    edited_off_headers_ = true;
  }
}

EntryId Document::get_for_writing(TableId table, std::string_view key, std::string_view spelled) {
  edited(table);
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
  // An entry added anywhere in an inline table comes after the one read last, whose value
  // its closing text then no longer follows.
  if (tables_[table].kind == TableKind::Inline) {
    tables_[table].flags &= static_cast<std::uint8_t>(~kClosingWithLast);
  } else if (const auto around = inline_of_dotted_.find(table); around != inline_of_dotted_.end()) {
    tables_[around->second].flags &= static_cast<std::uint8_t>(~kClosingWithLast);
  }
  if (tables_[table].kind == TableKind::Inline) {
    layout().style_new_inline_entry(*this, table, id);
  }
  return id;
}

void Document::give_header(TableId parent, EntryId entry) {
  edited(parent);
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

EntryId Document::last_removed_table(TableId table) const {
  EntryId found = kNone;
  for (EntryId id = tables_[table].first; id != kNone; id = entries_[id].next) {
    const Entry& e = entries_[id];
    if (e.state == EntryState::Removed && e.kind == Kind::Table &&
        tables_[e.ref.table()].position != kNone) {
      found = id;
    }
  }
  return found;
}

void Document::remove(TableId table, std::string_view key) {
  const EntryId id = find_filed(table, key, hash_key(key));
  if (id != kNone) {
    remove_entry(table, id);
  }
}

void Document::remove_entry(TableId table, EntryId entry) {
  edited(table);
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
  edited(parent);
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
  edited(table);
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
  edited(parent);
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
  edited(parent);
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
  edited(parent);
  const std::string source(view(value_texts(*this, entries_[from]).source));
  put_value(parent, entry, parse_value("[" + source + "]"));
}

void Document::fill_from_inline(TableId table, EntryId from) {
  edited(table);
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
  // Blanks, a value source that has parsed, and blanks and a comment after it.
  return find(reader_->document(*this, text, copy.begin), "value");
}

EntryId Document::parse_value(std::string_view literal) {
  std::string text = "value = ";
  text += literal;
  text += '\n';
  const Text copy = intern(text);
  // The literal is the source of a value that has parsed.
  return find(reader_->document(*this, text, copy.begin), "value");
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
    layout_ = make_layout(LayoutPolicy::Plain);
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

}  // namespace corvel::document
