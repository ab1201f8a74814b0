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
  const std::string_view stored = decoded(doc, entry.key);
  return stored.size() == key.size() && std::memcmp(stored.data(), key.data(), key.size()) == 0;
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

// Gives table `table` an index with room for twice its entries, moving the old slots over
// by their stored hashes.
void rebuild_index(Document& doc, std::uint32_t table) {
  Table& t = doc.tables[table];
  // Growing four times over keeps the memory that old indexes leave behind small.
  std::size_t capacity = 32;
  while (capacity < std::size_t{t.count} * 4 + 4) {
    capacity *= 2;
  }
  KeyIndex fresh;
  fresh.slots.reserve(capacity);
  for (std::size_t i = 0; i < capacity; ++i) {
    fresh.slots.push_back({0, kNone});
  }
  if (t.index == kNone) {
    t.index = static_cast<std::uint32_t>(doc.indexes.size());
    doc.indexes.emplace_back();
    for (std::uint32_t id = t.first; id != kNone; id = doc.entries[id].next) {
      if (doc.entries[id].value.kind != Kind::Removed) {
        index_insert(fresh, hash_key(decoded(doc, doc.entries[id].key)), id);
      }
    }
  } else {
    for (const KeyIndex::Slot& slot : doc.indexes[t.index].slots) {
      if (slot.entry != kNone && slot.entry != kTombstone) {
        index_insert(fresh, slot.hash, slot.entry);
      }
    }
  }
  doc.indexes[t.index] = std::move(fresh);
}

}  // namespace

Document::Document(std::string_view input) : input_(input) {}

Text key_decoded(const Document& doc, const Key& key) {
  if (key.extra != kNone && doc.key_extras[key.extra].decoded.present()) {
    return doc.key_extras[key.extra].decoded;
  }
  const char first = doc.view({key.source_begin, key.source_begin + 1})[0];
  if (first == '"' || first == '\'') {
    return {key.source_begin + 1, key.source_end - 1};
  }
  return {key.source_begin, key.source_end};
}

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
  return find(doc, table, key, hash_key(key));
}

Lookup find(const Document& doc, std::uint32_t table, std::string_view key, std::uint32_t hash) {
  const Table& t = doc.tables[table];
  if (t.index == kNone) {
    return find(doc, table, key);
  }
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
    const KeyIndex& index = doc.indexes[t.index];
    if (index.used * 4 + 4 > index.slots.size() * 3) {
      rebuild_index(doc, table);  // from the old slots, which do not hold the new entry
    }
    index_insert(doc.indexes[t.index], hash, id);
  } else if (t.count > kIndexThreshold) {
    rebuild_index(doc, table);
  }
  return id;
}

std::uint32_t append_unindexed(Document& doc, std::uint32_t table, const Entry& entry) {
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
  return id;
}

std::uint32_t index_batch(Document& doc, std::uint32_t table, PodVector<PendingKey>& batch) {
  Table& t = doc.tables[table];
  KeyIndex* index = &doc.indexes[t.index];
  if ((index->used + batch.size()) * 4 + 4 > index->slots.size() * 3) {
    // The batch's entries are in the table's list already: drop them from the rebuilt index
    // by rebuilding from the old slots only.
    rebuild_index(doc, table);
    index = &doc.indexes[t.index];
  }
  const std::size_t mask = index->slots.size() - 1;
  // One counting-sort pass on the top bits of each key's home slot.
  int shift = 0;
  while ((mask >> shift) > 4095) {
    ++shift;
  }
  std::vector<std::uint32_t> starts((mask >> shift) + 2, 0);
  for (const PendingKey& key : batch) {
    ++starts[((key.hash & mask) >> shift) + 1];
  }
  for (std::size_t i = 1; i < starts.size(); ++i) {
    starts[i] += starts[i - 1];
  }
  PodVector<PendingKey> sorted;
  sorted.reserve(batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) {
    sorted.push_back({});
  }
  for (const PendingKey& key : batch) {
    sorted[starts[(key.hash & mask) >> shift]++] = key;
  }
  std::uint32_t repeated = kNone;
  for (const PendingKey& key : sorted) {
    std::size_t i = key.hash & mask;
    bool duplicate = false;
    for (; index->slots[i].entry != kNone; i = (i + 1) & mask) {
      const KeyIndex::Slot& slot = index->slots[i];
      if (slot.entry != kTombstone && slot.hash == key.hash &&
          same_key(doc, doc.entries[slot.entry], decoded(doc, doc.entries[key.entry].key))) {
        duplicate = true;
        break;
      }
    }
    if (duplicate) {
      // The stable sort keeps equal keys in text order, so the later one is this one.
      if (repeated == kNone || key.entry < repeated) {
        repeated = key.entry;
      }
      continue;
    }
    ++index->used;
    index->slots[i] = {key.hash, key.entry};
  }
  batch.truncate(0);
  return repeated;
}

std::uint32_t get_for_writing(Document& doc, std::uint32_t table, std::string_view key) {
  const Lookup found = find(doc, table, key);
  if (found.entry != kNone) {
    return found.entry;
  }
  Entry entry;
  // The key text may point into the document's own bytes, which interning can move.
  const std::string copy(key);
  KeyExtra extra;
  extra.decoded = doc.intern(copy);
  entry.key.extra = static_cast<std::uint32_t>(doc.key_extras.push_back(extra));
  return append_entry(doc, table, entry, found.hash);
}

void remove_entry(Document& doc, std::uint32_t table, std::uint32_t entry) {
  Table& t = doc.tables[table];
  Entry& e = doc.entries[entry];
  if (t.index != kNone) {
    KeyIndex& index = doc.indexes[t.index];
    const std::uint32_t hash = hash_key(decoded(doc, e.key));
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
