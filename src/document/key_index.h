// The hash index of a large table, and the bulk checks for repeated keys that the parser runs
// on large tables. Private to the document and its parser.
//
// Small tables have no index: a lookup walks their list, comparing the hashes that entries
// keep, which costs less than hashing into an index and keeps many small tables from paying
// for one each. A table that grows past kIndexThreshold entries gets an index once somebody
// looks into it. While a large table is parsed, nobody looks into it line by line: its keys are
// checked for repeats in bulk, by sorting (hash, entry) pairs, which walks memory in order
// instead of touching one random index slot per line.
#pragma once

#include <cstdint>
#include <string_view>

#include "document/document.h"
#include "support/memory.h"

namespace corvel::document {

/// Tables with more entries than this are looked up through a hash index.
inline constexpr std::uint32_t kIndexThreshold = 16;

/// A key of a large table waiting to be checked for repeats, with its hash.
struct PendingKey {
  std::uint32_t hash;
  std::uint32_t entry;
};

/// What a lookup tells of the entry it finds without reading it: for an entry that holds a
/// table or an array of tables, which it is and its id.
struct Child {
  enum class Holds : std::uint8_t { Other, Table, TableList, InlineTable };
  Holds holds = Holds::Other;
  Ref ref = kNone;  // Entry::ref, for the three that hold tables
};

/// An open-addressing index from decoded key to entry: a power of two of slots, each a tag of
/// the key, an entry id and what the entry holds, probed linearly from the key's hash.
class KeyIndex {
 public:
  /// The entry filed under `key` (whose hash is `hash`) in table `table`, or kNone; with
  /// `child`, what the entry holds.
  static EntryId find(const Document& doc, TableId table, std::string_view key, std::uint32_t hash,
                      Child* child = nullptr);
  /// Tells the index of table `table` what entry `entry` now holds, after an edit changed it.
  static void refresh(Document& doc, TableId table, EntryId entry);
  /// What entry `entry` holds, packed as a slot keeps it, and unpacked again.
  static std::uint32_t child_of(const Document& doc, EntryId entry);
  static Child unpacked(std::uint32_t child);
  /// Files the new entry `entry` of table `table` in its index, growing or making the index
  /// as needed.
  static void insert(Document& doc, TableId table, EntryId entry);
  /// Takes entry `entry` of table `table` out of its index (when it has one).
  static void erase(Document& doc, TableId table, EntryId entry);
  /// Gives table `table`, which has no index, one that holds all its entries.
  static void index_table(Document& doc, TableId table);

  /// Files the keys of `batch` (entries of table `table`, in the order they were appended, and
  /// in its list but not its index yet) in the table's index, made if there is none. Gives the
  /// first entry of the batch whose key repeats an earlier one, or kNone. Empties `batch`.
  static EntryId file_batch(Document& doc, TableId table, PodVector<PendingKey>& batch);
  /// Like file_batch for the keys of a table without an index, but only finds the first
  /// repeat and files nothing: for a large table that nobody looks into while it is parsed.
  /// Sorts in place, with no room beyond `keys`.
  static EntryId first_repeat(const Document& doc, PodVector<PendingKey>& keys);

 private:
  // A slot carries the key (its tag) and what the entry holds (its child), so that a hit on a
  // short key (the most common: `r51`, `version`) and the walk on to the table it holds need
  // the slot alone, without the entry and the key's text: the cache misses that dominate the
  // lookups of the headers of large files.
  struct Slot {
    std::uint64_t tag;    // as key_tag gives it
    std::uint32_t entry;  // kFree or kErased, or an entry
    std::uint32_t child;  // the Child::Holds in the top two bits, the ref below them
  };
  // A key to file, with what its slot will carry.
  struct Filing {
    std::uint64_t tag;
    std::uint32_t hash;
    std::uint32_t entry;
    std::uint32_t child;
  };
  static constexpr std::uint32_t kRefBits = 30;
  static constexpr std::uint32_t kFree = kNone;
  static constexpr std::uint32_t kErased = kNone - 1;
  // The length byte of the tag of a key longer than the seven bytes a tag holds.
  static constexpr std::uint64_t kLongKey = 0xFF;

  // A key of up to seven bytes: its bytes and, in the top byte, its length, so that equal tags
  // are equal keys. A longer key: its first three bytes, its hash, and kLongKey in the top
  // byte, so that equal tags are almost always equal keys, which its text then tells.
  static std::uint64_t key_tag(std::string_view key, std::uint32_t hash);
  static std::uint64_t entry_tag(const Document& doc, EntryId entry);
  // The hash of the key of a tag, which the tag holds or is enough to make.
  static std::uint32_t hash_of(std::uint64_t tag);

  // The number of slots for an index of `count` keys: at most three quarters full, and more
  // than `at_least`.
  static std::size_t capacity_for(std::size_t count, std::size_t at_least);
  static Filing filing(const Document& doc, std::uint32_t hash, EntryId entry);
  // Files `keys` as file_batch does, sorting them in place.
  static EntryId file(Document& doc, TableId table, PodVector<Filing>& keys);
  void insert_slot(std::uint32_t hash, const Slot& slot);
  // The slot of `entry` in the index of `table`, or null when the table has no index.
  static Slot* slot_of(Document& doc, TableId table, EntryId entry);
  // A new index of `capacity` slots holding this one's entries.
  KeyIndex grown(const Document& doc, std::size_t capacity) const;

  PodVector<Slot> slots_;
  std::uint32_t used_ = 0;  // slots that are not free
};

}  // namespace corvel::document
