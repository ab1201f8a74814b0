#include "document/key_index.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "document/chars.h"

namespace corvel::document {
namespace {

// True when entries `a` and `b` have the same decoded key.
bool same_key(const Document& doc, EntryId a, EntryId b) {
  const Entry& ea = doc.entry(a);
  const Entry& eb = doc.entry(b);
  if (ea.hash != eb.hash) {
    return false;
  }
  std::string scratch_a;
  std::string scratch_b;
  return doc.decoded_key(ea, scratch_a) == doc.decoded_key(eb, scratch_b);
}

int ceil_log2(std::size_t n) {
  int bits = 0;
  while ((std::size_t{1} << bits) < n) {
    ++bits;
  }
  return bits;
}

// Sorts `keys` stably by the `bits` low bits of order(key): a least-significant-digit radix
// sort, in counting passes of at most 16 bits (narrower for few keys, so that the counts stay
// in cache), moving the keys between `keys` and `scratch` at each pass. Stability matters:
// keys with equal order stay in the order they were appended, so the later of two repeats
// comes later.
template <typename Key, typename Order>
void radix_sort(PodVector<Key>& keys, PodVector<Key>& scratch, int bits, Order order) {
  const int width = std::min(16, std::max(4, ceil_log2(keys.size())));
  std::vector<std::uint32_t> starts;
  scratch.resize(keys.size());
  for (int shift = 0; shift < bits; shift += width) {
    const std::uint32_t mask = (std::uint32_t{1} << std::min(width, bits - shift)) - 1;
    starts.assign(std::size_t{mask} + 2, 0);
    for (const Key& key : keys) {
      ++starts[((order(key) >> shift) & mask) + 1];
    }
    for (std::size_t i = 1; i < starts.size(); ++i) {
      starts[i] += starts[i - 1];
    }
    for (const Key& key : keys) {
      scratch[starts[(order(key) >> shift) & mask]++] = key;
    }
    keys.swap_with(scratch);
  }
}

}  // namespace

std::size_t KeyIndex::capacity_for(std::size_t count, std::size_t at_least) {
  std::size_t capacity = 64;
  while (capacity < count * 4 / 3 + 2 || capacity <= at_least) {
    capacity *= 2;
  }
  return capacity;
}

std::uint64_t KeyIndex::key_tag(std::string_view key, std::uint32_t hash) {
  std::uint64_t tag = 0;
  if (key.size() <= 7) {
    std::memcpy(&tag, key.data(), key.size());
    return tag | std::uint64_t{key.size()} << 56;
  }
  std::memcpy(&tag, key.data(), 3);
  return tag | std::uint64_t{hash} << 24 | kLongKey << 56;
}

std::uint64_t KeyIndex::entry_tag(const Document& doc, EntryId entry) {
  const Entry& e = doc.entries_[entry];
  if (e.key_form == KeyForm::Bare) {
    // A tag needs at most the first eight bytes of the key, to tell a short key from a long.
    const std::string_view from = doc.rest(e.key_begin);
    std::size_t n = 0;
    while (n < 8 && n < from.size() && chars::is_bare_key(from[n])) {
      ++n;
    }
    return key_tag(from.substr(0, n), e.hash);
  }
  std::string scratch;
  return key_tag(doc.decoded_key(doc.entries_[entry], scratch), doc.entries_[entry].hash);
}

std::uint32_t KeyIndex::child_of(const Document& doc, EntryId entry) {
  const Entry& e = doc.entries_[entry];
  Child::Holds holds = Child::Holds::Other;
  if (e.state == EntryState::Live) {
    holds = e.kind == Kind::Table           ? Child::Holds::Table
            : e.kind == Kind::ArrayOfTables ? Child::Holds::TableList
            : e.kind == Kind::InlineTable   ? Child::Holds::InlineTable
                                            : Child::Holds::Other;
  }
  if (holds == Child::Holds::Other) {
    return 0;
  }
  return static_cast<std::uint32_t>(holds) << kRefBits | e.ref.value();
}

Child KeyIndex::unpacked(std::uint32_t child) {
  const auto holds = static_cast<Child::Holds>(child >> kRefBits);
  if (holds == Child::Holds::Other) {
    return {};
  }
  return {holds, Ref(child & ((std::uint32_t{1} << kRefBits) - 1))};
}

void KeyIndex::insert_slot(std::uint32_t hash, const Slot& slot) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& at = slots_[i];
    if (at.entry == kFree) {
      ++used_;
      at = slot;
      return;
    }
    if (at.entry == kErased) {
      at = slot;
      return;
    }
  }
}

KeyIndex KeyIndex::grown(const Document& /*doc*/, std::size_t capacity) const {
  KeyIndex fresh;
  fresh.slots_.resize(capacity);
  std::fill(fresh.slots_.begin(), fresh.slots_.end(), Slot{0, kFree, 0});
  for (const Slot& slot : slots_) {
    if (slot.entry != kFree && slot.entry != kErased) {
      fresh.insert_slot(hash_of(slot.tag), slot);
    }
  }
  return fresh;
}

std::uint32_t KeyIndex::hash_of(std::uint64_t tag) {
  // A long key's tag holds its hash; a short key's holds the key itself.
  const std::uint64_t length = tag >> 56;
  if (length == kLongKey) {
    return static_cast<std::uint32_t>(tag >> 24);
  }
  char key[8];
  std::memcpy(key, &tag, sizeof key);
  return hash_key({key, static_cast<std::size_t>(length)});
}

EntryId KeyIndex::find(const Document& doc, TableId table, std::string_view key, std::uint32_t hash,
                       Child* child) {
  const KeyIndex& index = doc.indexes_[doc.tables_[table].index];
  const std::size_t mask = index.slots_.size() - 1;
  const std::uint64_t tag = key_tag(key, hash);
  std::string scratch;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = index.slots_[i];
    if (slot.entry == kFree) {
      return kNone;
    }
    if (slot.entry != kErased && slot.tag == tag &&
        ((tag >> 56) != kLongKey ||
         doc.decoded_key(doc.entries_[EntryId(slot.entry)], scratch) == key)) {
      if (child != nullptr) {
        *child = unpacked(slot.child);
      }
      return EntryId(slot.entry);
    }
  }
}

KeyIndex::Slot* KeyIndex::slot_of(Document& doc, TableId table, EntryId entry) {
  const Table& t = doc.tables_[table];
  if (t.index == kNone) {
    return nullptr;
  }
  KeyIndex& index = doc.indexes_[t.index];
  const std::size_t mask = index.slots_.size() - 1;
  for (std::size_t i = doc.entries_[entry].hash & mask; index.slots_[i].entry != kFree;
       i = (i + 1) & mask) {
    if (index.slots_[i].entry == entry.value()) {
      return &index.slots_[i];
    }
  }
  return nullptr;
}

void KeyIndex::refresh(Document& doc, TableId table, EntryId entry) {
  if (Slot* slot = slot_of(doc, table, entry)) {
    slot->child = child_of(doc, entry);
  }
}

void KeyIndex::insert(Document& doc, TableId table, EntryId entry) {
  Table& t = doc.tables_[table];
  if (t.index == kNone) {
    if (t.count > kIndexThreshold) {
      index_table(doc, table);  // takes the new entry too, from the list
    }
    return;
  }
  KeyIndex& index = doc.indexes_[t.index];
  if ((index.used_ + 1) * 4 > index.slots_.size() * 3) {
    index = index.grown(doc, index.slots_.size() * 2);
  }
  index.insert_slot(doc.entries_[entry].hash,
                    {entry_tag(doc, entry), entry.value(), child_of(doc, entry)});
}

void KeyIndex::erase(Document& doc, TableId table, EntryId entry) {
  if (Slot* slot = slot_of(doc, table, entry)) {
    slot->entry = kErased;
  }
}

void KeyIndex::index_table(Document& doc, TableId table) {
  PodVector<Filing> keys;
  keys.reserve(doc.tables_[table].count);
  for (EntryId id = doc.tables_[table].first; id != kNone; id = doc.entries_[id].next) {
    if (doc.entries_[id].state != EntryState::Removed) {
      keys.push_back(filing(doc, doc.entries_[id].hash, id));
    }
  }
  file(doc, table, keys);
}

KeyIndex::Filing KeyIndex::filing(const Document& doc, std::uint32_t hash, EntryId entry) {
  return {entry_tag(doc, entry), hash, entry.value(), child_of(doc, entry)};
}

EntryId KeyIndex::file_batch(Document& doc, TableId table, PodVector<PendingKey>& batch) {
  PodVector<Filing> keys;
  keys.reserve(batch.size());
  for (const PendingKey& key : batch) {
    keys.push_back(filing(doc, key.hash, EntryId(key.entry)));
  }
  batch.truncate(0);
  return file(doc, table, keys);
}

EntryId KeyIndex::file(Document& doc, TableId table, PodVector<Filing>& keys) {
  Table& t = doc.tables_[table];
  const bool rebuild = t.index == kNone || (doc.indexes_[t.index].used_ + keys.size()) * 4 + 4 >
                                               doc.indexes_[t.index].slots_.size() * 3;
  std::size_t slots = t.index == kNone ? 0 : doc.indexes_[t.index].slots_.size();
  if (rebuild) {
    slots = capacity_for(t.count, slots);
  }
  // Filed in the order of their home slots, so that the index is walked from one end to the
  // other rather than at random: sorting by the top bits of the slot is enough for that. The
  // sort comes first and its room is given back before a new index is made, to keep the peak
  // of memory low. The keys come with their tags and children, read from the entries in the
  // order of the table: after the sort, reading them would be a cache miss per key.
  const std::size_t mask = slots - 1;
  const int bits = ceil_log2(slots);
  const int top = std::min(bits, std::min(16, ceil_log2(keys.size()) + 2));
  {
    PodVector<Filing> scratch;
    radix_sort(keys, scratch, top,
               [&](const Filing& key) { return (key.hash & mask) >> (bits - top); });
  }
  if (t.index == kNone) {
    t.index = static_cast<std::uint32_t>(doc.indexes_.size());
    doc.indexes_.emplace_back();
  }
  KeyIndex& index = doc.indexes_[t.index];
  if (rebuild) {
    // The keys' entries are in the table's list already: the new index takes only what the
    // old one held, and the keys are filed below.
    index = index.grown(doc, slots);
  }
  std::uint32_t repeated = kNone;
  for (const Filing& key : keys) {
    std::size_t i = key.hash & mask;
    bool duplicate = false;
    for (; index.slots_[i].entry != kFree; i = (i + 1) & mask) {
      const Slot& slot = index.slots_[i];
      if (slot.entry != kErased && slot.tag == key.tag &&
          ((key.tag >> 56) != kLongKey || same_key(doc, EntryId(slot.entry), EntryId(key.entry)))) {
        duplicate = true;
        break;
      }
    }
    if (duplicate) {
      // The sort keeps equal keys in the order they were appended, so this is the later one.
      repeated = std::min(repeated, key.entry);
      continue;
    }
    ++index.used_;
    index.slots_[i] = {key.tag, key.entry, key.child};
  }
  return EntryId(repeated);
}

namespace {

// Sorts keys[begin, end) in place by hash, then entry: eight bits of the hash at a time from
// the top (`shift` + 8 down to `shift`), each pass moving the keys along cycles into 256
// buckets (an American flag sort), until a bucket is small enough for a plain sort. With 256
// buckets a pass writes to 256 places at a time, few enough to stay in cache however large the
// table, and the second pass works within buckets that fit in cache themselves.
void sort_by_hash_from(PodVector<PendingKey>& keys, std::size_t begin, std::size_t end, int shift) {
  if (end - begin <= 64 || shift < 0) {
    std::sort(keys.begin() + begin, keys.begin() + end,
              [](const PendingKey& a, const PendingKey& b) {
                return a.hash != b.hash ? a.hash < b.hash : a.entry < b.entry;
              });
    return;
  }
  const auto digit = [shift](const PendingKey& key) { return (key.hash >> shift) & 0xFF; };
  std::uint32_t next[257] = {};
  for (std::size_t i = begin; i < end; ++i) {
    ++next[digit(keys[i]) + 1];
  }
  next[0] = static_cast<std::uint32_t>(begin);
  for (std::size_t b = 1; b <= 256; ++b) {
    next[b] += next[b - 1];
  }
  std::uint32_t ends[256];
  std::copy(next + 1, next + 257, ends);
  for (std::uint32_t b = 0; b < 256; ++b) {
    while (next[b] < ends[b]) {
      PendingKey key = keys[next[b]];
      // Carry the key to its bucket, taking the key found there along, until one belongs here.
      for (std::uint32_t home = digit(key); home != b; home = digit(key)) {
        std::swap(key, keys[next[home]++]);
      }
      keys[next[b]++] = key;
    }
  }
  std::size_t from = begin;
  for (std::uint32_t b = 0; b < 256; ++b) {
    sort_by_hash_from(keys, from, ends[b], shift - 8);
    from = ends[b];
  }
}

}  // namespace

EntryId KeyIndex::first_repeat(const Document& doc, PodVector<PendingKey>& keys) {
  // Keys with one hash are brought together by sorting in place, with no second array.
  sort_by_hash_from(keys, 0, keys.size(), 24);
  // Within a run of one hash, entries stand in the order they were appended: each is compared
  // with the ones before it, which are almost always none.
  std::uint32_t repeated = kNone;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    for (std::size_t j = i; j-- > 0 && keys[j].hash == keys[i].hash;) {
      if (same_key(doc, EntryId(keys[j].entry), EntryId(keys[i].entry))) {
        repeated = std::min(repeated, keys[i].entry);
        break;
      }
    }
  }
  keys.truncate(0);
  return EntryId(repeated);
}

}  // namespace corvel::document
