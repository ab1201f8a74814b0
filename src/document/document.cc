#include "document/document.h"

#include <algorithm>
#include <cstring>

namespace corvel::document {
namespace {

constexpr std::uint32_t kTombstone = kNone - 1;

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 32;
  x *= 0xd6e8feb86659fd93ULL;
  x ^= x >> 32;
  return x;
}

bool same_key(const Document& doc, const Entry& entry, std::string_view key) {
  const Key& k = entry.key;
  if (k.extra == kNone) {
    // The decoded text is the source or the source less its quotes: most keys of another
    // length are told apart without reading their text.
    const std::size_t source = k.source_end - k.source_begin;
    if (source != key.size() && source != key.size() + 2) {
      return false;
    }
  }
  const std::string_view stored = decoded(doc, k);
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

// Gives table `table` a new index holding the entries of the old one, or, with `from_list` and
// no old index, every entry of the table. A new index is sized for the table's entries at most
// three quarters full; a full one doubles.
void rebuild_index(Document& doc, std::uint32_t table, bool from_list = true) {
  Table& t = doc.tables[table];
  std::size_t capacity = 64;
  const std::size_t old = t.index == kNone ? 0 : doc.indexes[t.index].slots.size();
  while (capacity < std::size_t{t.count} * 4 / 3 + 2 || capacity <= old) {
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
    for (std::uint32_t id = from_list ? t.first : kNone; id != kNone; id = doc.entries[id].next) {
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

// find through the index of an indexed table, with the key's hash.
Lookup find_indexed(const Document& doc, std::uint32_t table, std::string_view key,
                    std::uint32_t hash) {
  const KeyIndex& index = doc.indexes[doc.tables[table].index];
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
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ n;
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      h = mix(h ^ load64(p + i));
    }
    h ^= load64(p + n - 8);
  } else if (n >= 4) {
    h ^= load32(p) << 32 | load32(p + n - 4);
  } else if (n > 0) {
    h ^= std::uint64_t{static_cast<unsigned char>(p[0])} << 16 |
         std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
         static_cast<unsigned char>(p[n - 1]);
  }
  return static_cast<std::uint32_t>(mix(h));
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
  return find_indexed(doc, table, key, hash_key(key));
}

std::uint32_t find_content(const Document& doc, std::uint32_t table, std::string_view key) {
  const std::uint32_t id = find(doc, table, key).entry;
  return id != kNone && live(doc.entries[id]) ? id : kNone;
}

std::uint32_t append_entry(Document& doc, std::uint32_t table, const Entry& entry,
                           std::uint32_t hash) {
  const std::uint32_t id = append_unindexed(doc, table, entry);
  const Table& t = doc.tables[table];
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

namespace {

int ceil_log2(std::size_t n) {
  int bits = 0;
  while ((std::size_t{1} << bits) < n) {
    ++bits;
  }
  return bits;
}

// Sorts `keys` stably by the `bits` low bits of order(key), in counting-sort passes of at most
// 16 bits, narrower for few keys.
template <typename Order>
void radix_sort(PodVector<PendingKey>& keys, PodVector<PendingKey>& scratch, int bits,
                Order order) {
  const int width = std::min(16, std::max(4, ceil_log2(keys.size())));
  std::vector<std::uint32_t> starts;
  scratch.resize(keys.size());
  for (int shift = 0; shift < bits; shift += width) {
    const std::uint32_t mask = (std::uint32_t{1} << std::min(width, bits - shift)) - 1;
    starts.assign(std::size_t{mask} + 2, 0);
    for (const PendingKey& key : keys) {
      ++starts[((order(key) >> shift) & mask) + 1];
    }
    for (std::size_t i = 1; i < starts.size(); ++i) {
      starts[i] += starts[i - 1];
    }
    for (const PendingKey& key : keys) {
      scratch[starts[(order(key) >> shift) & mask]++] = key;
    }
    std::swap(keys, scratch);
  }
}

}  // namespace

std::uint32_t index_batch(Document& doc, std::uint32_t table, PodVector<PendingKey>& batch,
                          PodVector<PendingKey>& scratch) {
  Table& t = doc.tables[table];
  const bool rebuild = t.index == kNone || (doc.indexes[t.index].used + batch.size()) * 4 + 4 >
                                               doc.indexes[t.index].slots.size() * 3;
  std::size_t slots = t.index == kNone ? 0 : doc.indexes[t.index].slots.size();
  if (rebuild) {
    std::size_t capacity = 64;
    while (capacity < std::size_t{t.count} * 4 / 3 + 2 || capacity <= slots) {
      capacity *= 2;
    }
    slots = capacity;
  }
  // In the order of their home slots, so that the index is walked from one end to the other
  // rather than at random: the top bits of the slot are enough for that. The sort comes first
  // and its room is given back before a new index is made, to keep the peak of memory low.
  const std::size_t mask = slots - 1;
  const int bits = ceil_log2(slots);
  const int top = std::min(bits, std::min(16, ceil_log2(batch.size()) + 2));
  radix_sort(batch, scratch, top,
             [&](const PendingKey& key) { return (key.hash & mask) >> (bits - top); });
  PodVector<PendingKey>().swap_with(scratch);
  if (rebuild) {
    // The batch's entries are in the table's list already: a rebuilt index takes only what
    // the old one held.
    rebuild_index(doc, table, /*from_list=*/false);
  }
  KeyIndex& index = doc.indexes[t.index];
  std::uint32_t repeated = kNone;
  for (const PendingKey& key : batch) {
    std::size_t i = key.hash & mask;
    bool duplicate = false;
    for (; index.slots[i].entry != kNone; i = (i + 1) & mask) {
      const KeyIndex::Slot& slot = index.slots[i];
      if (slot.entry != kTombstone && slot.hash == key.hash &&
          same_key(doc, doc.entries[slot.entry], decoded(doc, doc.entries[key.entry].key))) {
        duplicate = true;
        break;
      }
    }
    if (duplicate) {
      // The sort keeps equal keys in the order they were appended, so this is the later one.
      repeated = std::min(repeated, key.entry);
      continue;
    }
    ++index.used;
    index.slots[i] = {key.hash, key.entry};
  }
  batch.truncate(0);
  return repeated;
}

std::uint32_t first_repeat(const Document& doc, PodVector<PendingKey>& keys,
                           PodVector<PendingKey>& scratch) {
  radix_sort(keys, scratch, 32, [](const PendingKey& key) { return key.hash; });
  std::uint32_t repeated = kNone;
  // Keys with one hash stand together, in the order they were appended.
  for (std::size_t i = 1; i < keys.size(); ++i) {
    for (std::size_t j = i; j-- > 0 && keys[j].hash == keys[i].hash;) {
      if (same_key(doc, doc.entries[keys[j].entry], decoded(doc, doc.entries[keys[i].entry].key))) {
        repeated = std::min(repeated, keys[i].entry);
        break;
      }
    }
  }
  keys.truncate(0);
  return repeated;
}

void index_table(Document& doc, std::uint32_t table) {
  PodVector<PendingKey> keys;
  keys.reserve(doc.tables[table].count);
  for (std::uint32_t id = doc.tables[table].first; id != kNone; id = doc.entries[id].next) {
    if (doc.entries[id].value.kind != Kind::Removed) {
      keys.push_back({hash_key(decoded(doc, doc.entries[id].key)), id});
    }
  }
  PodVector<PendingKey> scratch;
  index_batch(doc, table, keys, scratch);
}

void index_large_tables(Document& doc) {
  for (std::uint32_t id = 0; id < doc.tables.size(); ++id) {
    if (is_large(doc, id) && doc.tables[id].index == kNone) {
      index_table(doc, id);
    }
  }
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
