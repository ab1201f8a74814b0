// The containers inside values: inline tables and arrays opened for edits, and the elements of
// arrays read, inserted, replaced and removed.
#include <cassert>
#include <string>
#include <utility>
#include <vector>

#include "document/document.h"
#include "document/layout.h"
#include "document/scan.h"

namespace corvel::document {

namespace {

// True for any table that is not inline, and for an inline table only once its kOpen flag is set;
// only the asserts below use it, so it goes unused when they compile away.
[[maybe_unused]] bool is_open(const Table& table) {
  return table.kind != TableKind::Inline || (table.flags & kOpen) != 0;
}

}  // namespace

// Needs the parent table open, and marks it edited. It then clears the entry's kVerbatim flag, so
// the value is no longer taken as its text as read, and sets kOpen on the inline table the entry
// refers to. Layout learns of the parent table with no list, and the inner table's id is returned
// for edits.
TableId Document::open_table_of(TableId table, EntryId entry) {
  assert(is_open(tables_[table]));
  edited(table);
  Entry& e = entries_[entry];
  e.flags &= static_cast<std::uint8_t>(~kVerbatim);
  tables_[e.ref.table()].flags |= kOpen;
  layout().opened_inline(e.ref.table(), table, kNone);
  return e.ref.table();
}

// Does the same for element `i` of an open array: it clears the element's kVerbatim flag and flags
// its inline table open. Layout learns of the list with no parent table.
TableId Document::open_table_in(ListId list, std::uint32_t i) {
  assert(element_lists_[list].open);
  Element& e = elements_[element_at(list, i)];
  e.flags &= static_cast<std::uint8_t>(~kVerbatim);
  tables_[e.ref.table()].flags |= kOpen;
  layout().opened_inline(e.ref.table(), kNone, list);
  return e.ref.table();
}

// Builds the element list on the first call and keeps it in the entry's ref, so later calls return
// the same list without parsing again.
ListId Document::array_of(EntryId entry) {
  if (entries_[entry].ref == kNone) {
    // From the "[" on: the parse ends at the "]", with no scan for it first.
    const Entry& e = entries_[entry];
    const auto start =
        e.value_begin + static_cast<std::uint32_t>(scan::blanks(rest(e.value_begin), 0));
    // The value's leading blanks are skipped so that the parse starts at the "[".
    const ListId list = list_from_source({start, e.value_end});
    entries_[entry].ref = list;
  }
  return entries_[entry].ref.list();
}

ListId Document::array_in(ListId list, std::uint32_t i) {
  return array_of_element(element_at(list, i));
}

// Builds the array of an element from its whole source on first need, and keeps it in the
// element's ref.
ListId Document::array_of_element(ElementId id) {
  if (elements_[id].ref == kNone) {
    const ListId made = list_from_source(elements_[id].source);
    elements_[id].ref = made;
  }
  return elements_[id].ref.list();
}

ListId Document::open_array_of(TableId table, EntryId entry) {
  assert(is_open(tables_[table]));
  edited(table);
  // The list must exist before its open flag is set and layout is told of it.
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

// Parses `source` into a new element list whose positions are offsets into the document, since
// `source.begin` is passed along.
ListId Document::list_from_source(Text source) {
  // A source in the own bytes, which parsing can move, is read from a copy; the text read
  // stays where it is.
  std::string copy;
  if (source.end > input_.size()) {
    copy = view(source);
  }
  // A source that lies inside the input, or an empty copy, is read in place.
  const std::string_view text = copy.empty() ? view(source) : copy;
  // The source parsed once already.
  return reader_->array(*this, text, source.begin);
}

// With no order, a list's elements are contiguous: first 40 and i 2 give element 42. Once an order
// exists, it maps each index instead.
ElementId Document::element_at(ListId list, std::uint32_t i) const {
  const ElementList& l = element_lists_[list];
  assert(i < l.count);
  return ElementId(l.order == kNone ? l.first.value() + i : orders_[l.order].at(i));
}

// Makes the identity order on first need: first 40 and count 3 give [40, 41, 42], stored at the
// end of orders_. Later inserts and removals edit this vector, not elements_.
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

// Makes a detached element from an entry's value. Its lead, before-comma and after texts are empty
// spans at the value's edges, and only the entry's kVerbatim flag is kept.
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

// Layout shapes the element before it is stored. The count grows before the comment passes, which
// also run on the element now after it, if there is one.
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

// Keeps the element's lead, comma texts and kComma flag. It takes the value, ref, kind and
// verbatim flag from the entry, and passes the old copy to layout.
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

// Layout works first, while index `i` still names the element. After the erase, `i` names the next
// element, which then gets the comment pass. The removed element stays in elements_, and only the
// order drops it.
void Document::remove_element(ListId list, std::uint32_t i) {
  assert(element_lists_[list].open);
  layout().remove_element(*this, list, i);
  element_order(list).erase(i);
  --element_lists_[list].count;
  layout().end_comments_with_line_breaks(*this, list, i);
}

}  // namespace corvel::document
