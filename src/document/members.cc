// The members of arrays of tables: read by index, inserted and removed, and new arrays of
// tables.
#include <cassert>
#include <utility>
#include <vector>

#include "document/document.h"
#include "document/key_index.h"
#include "document/layout.h"

namespace corvel::document {

// Builds the members' ids in chain order once and keeps the vector's index in l.order. Later calls
// reuse it, and insert_member and remove_member edit it in step, so it only has to be built while
// no order exists.
IdOrder& Document::member_order(TableListId list) {
  TableList& l = table_lists_[list];
  if (l.order == kNone) {
    std::vector<std::uint32_t> ids;
    ids.reserve(l.count);
    for_each_member(list, [&](TableId m) { ids.push_back(m.value()); });
    l.order = static_cast<std::uint32_t>(orders_.size());
    orders_.emplace_back(std::move(ids));
  }
  return orders_[l.order];
}

// The first and last members come straight from the list ends without building the order. For a
// list of 3, i=2 gives last, i=0 gives first, and only i=1 reads the order.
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

// i may equal count, which appends. The layout places the new member before it is linked, so it
// sees the list as it was. count is read before the increment at the end, and an empty list makes
// the new table both first and last.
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
    // Any other i splices the new table in after member i-1, which is found with the old count
    // still in place.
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
  edited(table);
  changed_tables();
  const TableListId list = entries_[entry].ref.table_list();
  // Removing the only member removes the whole entry instead of leaving an empty list.
  if (table_lists_[list].count == 1) {
    remove_entry(table, entry);
    return;
  }
  const TableId removed = member_at(list, i);
  // Both neighbours are found before the chain is relinked, since member_at walks the current
  // chain or order.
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
  edited(parent);
  changed_tables();
  // A new entry is placed by the layout only when it was empty and the parent is not inside a
  // value.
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
  // The entry now holds the list and no value span, so the key index is updated to match it.
  KeyIndex::refresh(*this, parent, entry);
  return list;
}

}  // namespace corvel::document
