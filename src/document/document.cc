#include "document/document.h"

#include <cstring>
#include <string>

#include "document/key_index.h"
#include "document/parser.h"
#include "document/scan.h"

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
  return static_cast<std::uint32_t>(finish(h));
}

Document::Document(std::string_view input) : input_(input) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Text Document::intern(std::string_view bytes) {
  const std::uint32_t begin = own_end();
  own_.append(bytes.data(), bytes.size());
  return {begin, own_end()};
}

std::string_view Document::decoded_key(const Entry& entry, std::string& scratch) const {
  const std::string_view from = rest(entry.key);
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

std::uint32_t Document::find(std::uint32_t table, std::string_view key) const {
  const std::uint32_t id = find_filed(table, key, hash_key(key));
  return id != kNone && entries_[id].state == EntryState::Live ? id : kNone;
}

std::uint32_t Document::find_filed(std::uint32_t table, std::string_view key,
                                   std::uint32_t hash) const {
  const Table& t = tables_[table];
  if (t.index != kNone) {
    return KeyIndex::find(*this, table, key, hash);
  }
  if ((t.key_bits & key_bit(hash)) == 0) {
    return kNone;
  }
  std::string scratch;
  for (std::uint32_t id = t.first; id != kNone; id = entries_[id].next) {
    const Entry& e = entries_[id];
    if (e.hash == hash && e.state != EntryState::Removed && decoded_key(e, scratch) == key) {
      return id;
    }
  }
  return kNone;
}

std::uint32_t Document::append_entry(std::uint32_t table, const Entry& entry) {
  const std::uint32_t id = append_unfiled(table, entry);
  const Table& t = tables_[table];
  if (t.index != kNone || t.count > kIndexThreshold) {
    KeyIndex::insert(*this, table, id);
  }
  return id;
}

std::uint32_t Document::append_unfiled(std::uint32_t table, const Entry& entry) {
  const auto id = static_cast<std::uint32_t>(entries_.push_back(entry));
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

std::uint32_t Document::make_table(TableKind kind) {
  Table table;
  table.kind = kind;
  return static_cast<std::uint32_t>(tables_.push_back(table));
}

std::uint32_t Document::get_for_writing(std::uint32_t table, std::string_view key) {
  const std::uint32_t hash = hash_key(key);
  const std::uint32_t found = find_filed(table, key, hash);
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
  entry.key = record;
  entry.lead = kNone;
  entry.value = kNone;
  entry.end = kNone;
  entry.ref = kNone;
  entry.state = EntryState::Empty;
  entry.key_form = KeyForm::Made;
  return append_entry(table, entry);
}

void Document::remove(std::uint32_t table, std::string_view key) {
  const std::uint32_t id = find_filed(table, key, hash_key(key));
  if (id != kNone) {
    remove_entry(table, id);
  }
}

void Document::remove_entry(std::uint32_t table, std::uint32_t entry) {
  const Entry& e = entries_[entry];
  if (e.state == EntryState::Live && !is_value(e.kind)) {
    changed_tables();
  }
  drop_entry(table, entry);
}

void Document::drop_entry(std::uint32_t table, std::uint32_t entry) {
  Entry& e = entries_[entry];
  if (e.state == EntryState::Removed) {
    return;
  }
  KeyIndex::erase(*this, table, entry);
  e.state = EntryState::Removed;
  --tables_[table].count;
}

void Document::reserve_parts(std::size_t size) {
  entries_.reserve(size / 6 + 16);
  tables_.reserve(size / 24 + 16);
}

void Document::finish_parse(std::uint32_t root, Text trailing) {
  root_ = root;
  trailing_ = trailing;
  // The tables that headers made, by position: the positions are 1 to the number of headers.
  std::uint32_t count = 0;
  for (const Table& t : tables_) {
    count += t.position != kNone ? 1 : 0;
  }
  headers_.resize(count);
  for (std::uint32_t id = 0; id < tables_.size(); ++id) {
    if (tables_[id].position != kNone) {
      headers_[tables_[id].position - 1] = id;
    }
  }
}

std::uint32_t Document::put_new_table(std::uint32_t /*parent*/, std::uint32_t entry) {
  changed_tables();
  const std::uint32_t made = make_table(TableKind::Header);
  Entry& e = entries_[entry];
  e.state = EntryState::Live;
  e.kind = Kind::Table;
  e.flags = 0;
  e.ref = made;
  e.value = kNone;
  e.end = kNone;
  return made;
}

void Document::put_value(std::uint32_t parent, std::uint32_t entry, std::uint32_t from) {
  Entry& e = entries_[entry];
  // A table that goes, or an implied table that now needs a header of its own, changes which
  // tables are written.
  if ((e.state == EntryState::Live && !is_value(e.kind)) ||
      tables_[parent].kind == TableKind::Implied) {
    changed_tables();
  }
  const Entry& f = entries_[from];
  e.state = EntryState::Live;
  e.kind = f.kind;
  e.flags = f.flags | kReplaced;
  e.ref = f.ref;
  e.value = f.value;
  e.end = f.end;
}

void Document::index_large_tables() {
  for (std::uint32_t id = 0; id < tables_.size(); ++id) {
    if (tables_[id].count > kIndexThreshold && tables_[id].index == kNone) {
      KeyIndex::index_table(*this, id);
    }
  }
}

Text key_source(const Document& doc, const Entry& entry) {
  if (entry.key_form == KeyForm::Made) {
    return {};
  }
  return {entry.key, entry.key + static_cast<std::uint32_t>(scan::key(doc.rest(entry.key), 0))};
}

Text leaf_leading(const Document& doc, const Entry& entry) {
  if (entry.lead == kNone) {
    return {};
  }
  return {entry.lead,
          entry.lead + static_cast<std::uint32_t>(scan::to_key(doc.rest(entry.lead), 0))};
}

Text leaf_trailing(const Document& doc, const Entry& entry) {
  if (entry.lead == kNone) {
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
      static_cast<std::uint32_t>(entry.key >= doc.input().size() ? doc.input().size() : 0);
  std::uint32_t at = entry.key;
  while (at > floor && scan::is_blank(static_cast<char>(doc.byte_at(at - 1)))) {
    --at;
  }
  return at > floor && doc.byte_at(at - 1) == '.' ? Text{at, entry.key} : Text{};
}

SpelledPath spelled_path(const Document& doc, const Entry& entry) {
  const std::uint32_t begin = leaf_leading(doc, entry).end;
  const std::string_view text = doc.rest(begin);
  std::size_t at = 0;
  std::uint32_t keys = 1;
  while (begin + at != entry.key) {
    at = scan::key(text, at);
    at = scan::blanks(text, at) + 1;  // the "."
    at = scan::blanks(text, at);
    ++keys;
  }
  return {begin, keys};
}

ValueTexts value_texts(const Document& doc, const Entry& entry) {
  const std::string_view text = doc.rest(entry.value);
  const std::size_t source = scan::blanks(text, 0);
  const std::size_t source_end = scan::value(text, source);
  const auto at = [&](std::size_t local) {
    return entry.value + static_cast<std::uint32_t>(local);
  };
  return {{entry.value, at(source)}, {at(source), at(source_end)}, {at(source_end), entry.end}};
}

ValueTexts value_texts(const Element& element) {
  return {{element.leading_begin, element.source_begin},
          {element.source_begin, element.source_end},
          {element.source_end, element.trailing_end}};
}

std::uint32_t value_source_end(const Document& doc, std::uint32_t at) {
  return at + static_cast<std::uint32_t>(scan::value(doc.rest(at), 0));
}

}  // namespace corvel::document
