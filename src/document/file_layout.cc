#include "document/file_layout.h"

#include <string>
#include <utility>
#include <vector>

namespace corvel::document {
namespace {

// The last entry of table `table` that held a table with a header and that an edit removed.
std::uint32_t removed_table(const Document& doc, std::uint32_t table) {
  std::uint32_t found = kNone;
  for (std::uint32_t id = doc.table(table).first; id != kNone; id = doc.entry(id).next) {
    const Entry& e = doc.entry(id);
    if (e.state == EntryState::Removed && e.kind == Kind::Table &&
        doc.table(e.ref).position != kNone) {
      found = id;
    }
  }
  return found;
}

// The entry removed from table `parent` under the key of entry `entry`, when it held a value.
std::uint32_t removed_value(const Document& doc, std::uint32_t parent, std::uint32_t entry) {
  std::string scratch;
  const std::string key(doc.decoded_key(doc.entry(entry), scratch));
  std::uint32_t found = kNone;
  for (std::uint32_t id = doc.table(parent).first; id != kNone; id = doc.entry(id).next) {
    const Entry& e = doc.entry(id);
    if (e.state == EntryState::Removed && doc.decoded_key(e, scratch) == key) {
      found = id;
      break;
    }
  }
  return found != kNone && is_value(doc.entry(found).kind) ? found : kNone;
}

}  // namespace

void FileLayout::place_new_entry(Document& doc, std::uint32_t table, std::uint32_t entry,
                                 Kind holds) {
  (void)holds;
  // A dotted key that an edit made in place of a value (`edition.workspace = true`) stays one
  // while it holds one value; about to get a second one, it becomes a table with a header of
  // its own, as a person writes a table of several entries.
  if (const auto made = made_dotted_.find(table); made != made_dotted_.end()) {
    const Table& t = doc.table(table);
    if (t.kind == TableKind::Dotted && t.count >= 2) {
      doc.give_header(made->second.first, made->second.second);
      made_dotted_.erase(made);
    }
  }
  // The lines of the table's body: its values and dotted keys, in order.
  std::vector<std::pair<std::string, std::uint32_t>> lines;
  std::string scratch;
  doc.for_each_entry(table, [&](std::uint32_t id) {
    const Entry& e = doc.entry(id);
    if (is_value(e.kind) || (e.kind == Kind::Table && doc.table(e.ref).kind == TableKind::Dotted)) {
      lines.emplace_back(std::string(doc.decoded_key(e, scratch)), id);
    }
  });
  // Two keys may stand in order by chance; three rarely do. A few keys out of order (the
  // `python` that comes first, a key added last by hand) leave the table sorted for a person,
  // who puts the new key between the two it falls between.
  if (lines.size() < 3) {
    return;
  }
  std::size_t ascending = 0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    ascending += lines[i].first < lines[i + 1].first ? 1 : 0;
  }
  if (ascending * 10 < (lines.size() - 1) * 8) {
    return;
  }
  const std::string key(doc.decoded_key(doc.entry(entry), scratch));
  const bool sorted = ascending + 1 == lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool after_previous = i == 0 ? sorted : lines[i - 1].first < key;
    if (after_previous && key < lines[i].first) {
      doc.move_entry_before(table, entry, lines[i].second);
      break;
    }
  }
}

TableKind FileLayout::new_table_kind(Document& doc, std::uint32_t parent, std::uint32_t entry,
                                     TableRole role) {
  // A key below a plain value makes that value a table where it stands: `edition = "2021"`
  // becomes `edition.workspace = true`.
  if (doc.entry(entry).state == EntryState::Live && is_scalar(doc.entry(entry).kind)) {
    return TableKind::Dotted;
  }
  if (role == TableRole::Holder && removed_value(doc, parent, entry) != kNone) {
    return TableKind::Dotted;
  }
  // A table made on the way is implied, as a person leaves a table that holds only tables: it
  // gets a header once it has values, so that one made for an array of tables has none. A
  // table made to hold the edit's value under a table that has values of its own is a dotted
  // key of that table (`rust-version.workspace = true`), until it gets a second entry.
  if (role == TableRole::Way || parent == doc.root()) {
    return TableKind::Implied;
  }
  bool values = false;
  doc.for_each_entry(parent,
                     [&](std::uint32_t id) { values = values || is_value(doc.entry(id).kind); });
  return values ? TableKind::Dotted : TableKind::Implied;
}

void FileLayout::place_new_table(Document& doc, std::uint32_t parent, std::uint32_t entry,
                                 std::uint32_t table, TableRole role, bool in_place) {
  const bool dotted = doc.table(table).kind == TableKind::Dotted;
  if (dotted) {
    made_dotted_[table] = {parent, entry};
  }
  if (in_place) {
    return;
  }
  // A table that replaces a value removed by an edit before stands where the value stood.
  if (const std::uint32_t removed =
          role == TableRole::Holder && dotted ? removed_value(doc, parent, entry) : kNone;
      removed != kNone) {
    doc.move_entry_before(parent, entry, removed);
    return;
  }
  // Tables that replace a table an edit before removed go where it stood, as when
  // `[tool.poetry.dev-dependencies]` becomes `[tool.poetry.group.dev.dependencies]`.
  if (const std::uint32_t replaced = removed_table(doc, parent); replaced != kNone) {
    doc.move_entry_before(parent, entry, replaced);
  }
}

}  // namespace corvel::document
