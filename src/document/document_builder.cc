// How the parser fills a document: headers, arrays of tables, inline tables and the elements
// of arrays as it reads them, and the rollback of what a failed read made.
#include "document/document.h"
#include "document/key_index.h"

namespace corvel::document {

// Marks the table as one a header made. `position` must be unique and run from 1 to the number of
// headers, because finish stores the table at headers_[position - 1].
void Document::Builder::set_header(TableId table, std::uint32_t position, Text line, bool member) {
  Table& t = doc_.tables_[table];
  t.kind = TableKind::Header;
  t.member = member;
  t.position = position;
  t.header_line() = line;
}

TableListId Document::Builder::make_table_list(TableId table) {
  // A new list holds just `table`, as both its first and its last member, with a count of 1.
  return doc_.table_lists_.push_back({table, table, 1, kNone});
}

void Document::Builder::add_member(TableListId list, TableId table) {
  TableList& members = doc_.table_lists_[list];
  // The member is appended by linking the current last table's next_member to it, so no walk over
  // the list is needed.
  doc_.tables_[members.last].next_member = table;
  members.last = table;
  ++members.count;
}

std::uint32_t Document::Builder::share_inline_text(TableId table, EntryId entry, Text text) {
  // The part of `text` before its line break belongs to whatever stands before it: the table's
  // opening when there is no entry, else the entry's after-text. The returned offset is where the
  // remaining text begins.
  const SplitText split = split_at_line_break(doc_, text);
  if (split.before.size() != 0) {
    if (entry == kNone) {
      doc_.inline_opening_[table] = split.before;
    } else {
      doc_.inline_after_[entry] = split.before;
    }
  }
  return split.rest.begin;
}

void Document::Builder::close_inline(TableId table, EntryId last, Text closing, bool trailing_comma,
                                     bool shared) {
  Table& t = doc_.tables_[table];
  if (shared && last != kNone) {
    // The closing text gives its first line to the last entry and keeps only the rest.
    closing.begin = share_inline_text(table, last, closing);
  }
  t.closing() = closing;
  if (trailing_comma) {
    t.flags |= kTrailingComma;
  } else if (last != kNone &&
             (!shared || doc_.view(closing).find('\n') == std::string_view::npos)) {
    t.flags |= kClosingWithLast;
  }
}

ListId Document::Builder::add_elements(const ReadElement* read, std::size_t count,
                                       std::uint32_t open, std::uint32_t close) {
  if (count > 1024) {
    doc_.elements_.reserve(doc_.elements_.size() + count);  // one move for a long array
  }
  ElementList list;
  list.first = doc_.elements_.next_id();
  list.count = static_cast<std::uint32_t>(count);
  // The text in front of each element is shared between it and what stands before it.
  Text* after_before = &list.opening;
  std::uint32_t space = open;
  for (std::size_t i = 0; i < count; ++i) {
    const ReadElement& r = read[i];
    // The gap runs from just after the previous comma or value (at first, from `open`) to where
    // this element's source begins.
    const SplitText split = split_at_line_break(doc_, {space, r.source_begin});
    *after_before = split.before;
    Element e{};
    e.lead = split.rest;
    e.source = {r.source_begin, r.source_end};
    e.ref = r.ref;
    e.kind = r.kind;
    e.flags = r.flags;
    if (r.comma != kNone) {
      e.flags |= kComma;
      e.before_comma = {r.source_end, r.comma};
      // The next gap begins after the comma when there is one, else right after the value.
      space = r.comma + 1;
    } else {
      e.before_comma = {r.source_end, r.source_end};
      space = r.source_end;
    }
    const auto id = doc_.elements_.push_back(e);
    // The pointer is taken after push_back and written before the next one, so growth of elements_
    // cannot leave it dangling.
    after_before = &doc_.elements_[id].after;
  }
  const SplitText split = split_at_line_break(doc_, {space, close});
  *after_before = split.before;
  // `close` is the offset of the closing bracket; the list's source ends one past it.
  list.source_end = close + 1;
  list.closing = split.rest;
  return doc_.element_lists_.push_back(list);
}

void Document::Builder::reserve_parts(std::size_t size) {
  // Sizes are guessed from the input's length. For example, 600 bytes reserve 116 entries and 41
  // tables.
  doc_.entries_.reserve(size / 6 + 16);
  doc_.tables_.reserve(size / 24 + 16);
}

void Document::Builder::append_left_out(TableId table, Text lines) {
  Entry entry{};
  entry.hash = 0;
  // No key: nothing looks for it.
  entry.key_begin = lines.begin;
  entry.lead_begin = kNone;
  entry.value_begin = kNone;
  entry.value_end = kNone;
  entry.ref = kNone;
  entry.state = EntryState::Removed;
  entry.kind = Kind::Integer;
  entry.key_form = KeyForm::Bare;
  entry.flags = kLeftText;
  const EntryId id = doc_.append_unfiled(table, entry);
  // The table's count is lowered by one after the append, and the kept lines are recorded in
  // left_.
  --doc_.tables_[table].count;
  doc_.left_[id] = lines;
  doc_.lines_left_out_ = true;
}

void Document::Builder::finish(TableId root, Text trailing) {
  doc_.root_ = root;
  doc_.trailing_ = trailing;
  // The tables that headers made, by position: the positions are 1 to the number of headers.
  std::uint32_t count = 0;
  for (const Table& t : doc_.tables_) {
    count += t.position != kNone ? 1 : 0;
  }
  doc_.headers_.resize(count);
  for (std::uint32_t i = 0; i < doc_.tables_.size(); ++i) {
    const TableId id(i);
    if (doc_.tables_[id].position != kNone) {
      // For example, headers at positions 1, 2 and 3 fill headers_[0], [1] and [2].
      doc_.headers_[doc_.tables_[id].position - 1] = id;
    }
  }
}

Document::Builder::Mark Document::Builder::mark() const {
  return {doc_.entries_.size(),  doc_.tables_.size(),        doc_.indexes_.size(),
          doc_.elements_.size(), doc_.element_lists_.size(), doc_.own_end()};
}

void Document::Builder::rollback(const Mark& mark) {
  doc_.entries_.truncate(mark.entries);
  doc_.tables_.truncate(mark.tables);
  doc_.indexes_.resize(mark.indexes);
  doc_.elements_.truncate(mark.elements);
  doc_.element_lists_.truncate(mark.lists);
  // own_end is an offset past the input, so own_ keeps mark.own_end minus the input's length
  // bytes. For example, a 1000-byte input with own_end 1040 keeps 40 bytes.
  doc_.own_.truncate(mark.own_end - doc_.input_.size());
  // Rolled back often (every array written as its source), and the texts are rare.
  if (!doc_.inline_after_.empty()) {
    std::erase_if(doc_.inline_after_,
                  [&](const auto& after) { return after.first.value() >= mark.entries; });
  }
  if (!doc_.inline_of_dotted_.empty()) {
    std::erase_if(doc_.inline_of_dotted_,
                  [&](const auto& dotted) { return dotted.first.value() >= mark.tables; });
  }
  if (!doc_.inline_opening_.empty()) {
    std::erase_if(doc_.inline_opening_,
                  [&](const auto& opening) { return opening.first.value() >= mark.tables; });
  }
}

}  // namespace corvel::document
