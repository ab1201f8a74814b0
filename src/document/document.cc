#include "document/document.h"

#include <cstring>

namespace corvel::document {
namespace {

// Tables up to this many entries are searched by walking their list: for the few entries of
// most tables that is faster than hashing, and it costs no memory. Larger ones get an index.
constexpr std::uint32_t kIndexThreshold = 8;
constexpr std::uint32_t kTombstone = kNone - 1;

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ULL;
  x ^= x >> 32;
  return x;
}

bool same_key(const Document& doc, const Entry& entry, std::string_view key) {
  const Key& k = entry.key;
  return k.decoded_end - k.decoded_begin == key.size() &&
         std::memcmp(doc.view(k.decoded()).data(), key.data(), key.size()) == 0;
}

bool live(const Entry& entry) {
  return entry.value.kind != Kind::Removed && entry.value.kind != Kind::Empty;
}

void index_insert(KeyIndex& index, std::uint32_t hash, std::uint32_t entry) {
  const std::size_t mask = index.slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    KeyIndex::Slot& slot = index.slots[i];
    if (slot.entry == kNone) {
      ++index.used;
      slot = {hash, entry};
      return;
    }
    if (slot.entry == kTombstone) {
      slot = {hash, entry};
      return;
    }
  }
}

// Rebuilds the index of `table` with room for twice its entries.
void rebuild_index(Document& doc, std::uint32_t table) {
  Table& t = doc.tables[table];
  std::size_t capacity = 16;
  while (capacity < std::size_t{t.count} * 2 + 2) {
    capacity *= 2;
  }
  if (t.index == kNone) {
    t.index = static_cast<std::uint32_t>(doc.indexes.size());
    doc.indexes.emplace_back();
  }
  KeyIndex fresh;
  fresh.slots.reserve(capacity);
  for (std::size_t i = 0; i < capacity; ++i) {
    fresh.slots.push_back({0, kNone});
  }
  for (std::uint32_t id = t.first; id != kNone; id = doc.entries[id].next) {
    const Entry& e = doc.entries[id];
    if (e.value.kind != Kind::Removed) {
      index_insert(fresh, hash_key(doc.view(e.key.decoded())), id);
    }
  }
  doc.indexes[t.index] = std::move(fresh);
}

}  // namespace

Document::Document(std::string_view input) : input_(input) {}

Text Document::intern(std::string_view bytes) {
  const std::uint32_t begin = own_end();
  own_.append(bytes.data(), bytes.size());
  return {begin, own_end()};
}

std::uint32_t hash_key(std::string_view key) {
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ key.size();
  const char* p = key.data();
  std::size_t n = key.size();
  while (n >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = mix(h ^ word);
    p += 8;
    n -= 8;
  }
  std::uint64_t word = 0;
  std::memcpy(&word, p, n);
  return static_cast<std::uint32_t>(mix(h ^ word));
}

Lookup find(const Document& doc, std::uint32_t table, std::string_view key) {
  const Table& t = doc.tables[table];
  if (t.index == kNone) {
    for (std::uint32_t id = t.first; id != kNone; id = doc.entries[id].next) {
      const Entry& e = doc.entries[id];
      if (e.value.kind != Kind::Removed && same_key(doc, e, key)) {
        return {id, 0};
      }
    }
    return {kNone, 0};
  }
  const std::uint32_t hash = hash_key(key);
  const KeyIndex& index = doc.indexes[t.index];
  const std::size_t mask = index.slots.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const KeyIndex::Slot& slot = index.slots[i];
    if (slot.entry == kNone) {
      return {kNone, hash};
    }
    if (slot.entry != kTombstone && slot.hash == hash &&
        same_key(doc, doc.entries[slot.entry], key)) {
      return {slot.entry, hash};
    }
  }
}

std::uint32_t find_content(const Document& doc, std::uint32_t table, std::string_view key) {
  const std::uint32_t id = find(doc, table, key).entry;
  return id != kNone && live(doc.entries[id]) ? id : kNone;
}

std::uint32_t append_entry(Document& doc, std::uint32_t table, const Entry& entry,
                           std::uint32_t hash) {
  const auto id = static_cast<std::uint32_t>(doc.entries.push_back(entry));
  doc.entries[id].next = kNone;
  Table& t = doc.tables[table];
  if (t.last == kNone) {
    t.first = id;
  } else {
    doc.entries[t.last].next = id;
  }
  t.last = id;
  ++t.count;
  if (t.index != kNone) {
    KeyIndex& index = doc.indexes[t.index];
    if (index.used * 4 + 4 > index.slots.size() * 3) {
      rebuild_index(doc, table);
    } else {
      index_insert(index, hash, id);
    }
  } else if (t.count > kIndexThreshold) {
    rebuild_index(doc, table);
  }
  return id;
}

std::uint32_t get_for_writing(Document& doc, std::uint32_t table, std::string_view key) {
  const Lookup found = find(doc, table, key);
  if (found.entry != kNone) {
    return found.entry;
  }
  Entry entry;
  // The key text may point into the document's own bytes, which interning can move.
  const std::string copy(key);
  const Text text = doc.intern(copy);
  entry.key.decoded_begin = text.begin;
  entry.key.decoded_end = text.end;
  return append_entry(doc, table, entry, found.hash);
}

void remove_entry(Document& doc, std::uint32_t table, std::uint32_t entry) {
  Table& t = doc.tables[table];
  Entry& e = doc.entries[entry];
  if (t.index != kNone) {
    KeyIndex& index = doc.indexes[t.index];
    const std::uint32_t hash = hash_key(doc.view(e.key.decoded()));
    const std::size_t mask = index.slots.size() - 1;
    for (std::size_t i = hash & mask; index.slots[i].entry != kNone; i = (i + 1) & mask) {
      if (index.slots[i].entry == entry) {
        index.slots[i].entry = kTombstone;
        break;
      }
    }
  }
  e.value.kind = Kind::Removed;
  --t.count;
}

void remove(Document& doc, std::uint32_t table, std::string_view key) {
  const std::uint32_t id = find(doc, table, key).entry;
  if (id != kNone) {
    remove_entry(doc, table, id);
  }
}

std::uint32_t make_table(Document& doc, TableKind kind) {
  Table table;
  table.kind = kind;
  return static_cast<std::uint32_t>(doc.tables.push_back(table));
}

}  // namespace corvel::document
