#include "document/layout.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "document/file_layout.h"
#include "document/layout_text.h"
#include "document/spelling.h"

namespace corvel::document {
namespace {

// The live value entries of inline table `table` in the order they are written, each dotted
// key's entries where its table stands among them.
void values_written(const Document& doc, TableId table, std::vector<EntryId>& out) {
  doc.for_each_entry(table, [&](EntryId id) {
    const Entry& e = doc.entry(id);
    if (e.kind == Kind::InlineTable && doc.table(e.ref.table()).kind == TableKind::Dotted) {
      values_written(doc, e.ref.table(), out);
    } else {
      out.push_back(id);
    }
  });
}

// `text`, `times` times.
std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) {
    out += text;
  }
  return out;
}

}  // namespace

std::uint32_t last_place_beneath(const Document& doc, TableId table) {
  const Table& t = doc.table(table);
  std::uint32_t found = t.position != kNone ? 2 * t.position : t.place();
  const auto take = [&](std::uint32_t at) {
    if (at != kNone && (found == kNone || at > found)) {
      found = at;
    }
  };
  doc.for_each_entry(table, [&](EntryId id) {
    const Entry& e = doc.entry(id);
    if (e.kind == Kind::Table) {
      take(last_place_beneath(doc, e.ref.table()));
    } else if (e.kind == Kind::ArrayOfTables) {
      doc.for_each_member(e.ref.table_list(), [&](TableId m) { take(last_place_beneath(doc, m)); });
    }
  });
  return found;
}

void give_sort_numbers(const Document& doc, std::vector<ListedTable>& listed) {
  // A table without a place of its own follows the table before it on the walk: below a table
  // read from the text, after the last of the tables that stand beneath it there.
  std::uint32_t carried = 0;
  for (ListedTable& l : listed) {
    const Table& t = doc.table(l.table);
    if (t.position != kNone) {
      carried = 2 * t.position;
    } else if (t.place() != kNone) {
      carried = t.place();
    }
    l.sort = carried;
  }
}

Layout::~Layout() = default;

void Layout::attach(Document&) {}

void Layout::spelled_as(EntryId, std::string_view) {}

void Layout::opened_inline(TableId, TableId, ListId) {}

void Layout::place_new_entry(Document&, TableId, EntryId, Kind) {}

EntryId Layout::value_to_put(Document&, TableId, EntryId, EntryId from) {
  return from;
}

Text Layout::left_on_removal(Document&, TableId, EntryId) {
  return {};
}

void Layout::removed_from(Document&, TableId) {}

void Layout::removing_section(Document&, TableId, EntryId) {}

bool Layout::grows(Document&, TableId, std::uint32_t) {
  return false;
}

TableKind Layout::new_table_kind(Document&, TableId, EntryId, TableRole) {
  return TableKind::Header;
}

void Layout::place_new_table(Document&, TableId, EntryId, TableId, TableRole, bool) {}

void Layout::style_new_inline_entry(Document& doc, TableId table, EntryId entry) {
  std::string scratch;
  std::string spelled;
  spell_key(doc.decoded_key(doc.entries_[entry], scratch), spelled);
  style_last_inline_entry(doc, table, entry, spelled, " ");
}

void Layout::style_last_inline_entry(Document& doc, TableId table, EntryId entry,
                                     std::string_view spelled, std::string_view braces) {
  std::vector<EntryId> written;
  values_written(doc, table, written);
  EntryId before = kNone;  // the entry written last before this one
  for (EntryId id : written) {
    if (id != entry && doc.entries_[id].lead_begin != kNone &&
        doc.entries_[id].state == EntryState::Live) {
      before = id;
    }
  }
  Table& t = doc.tables_[table];
  std::string lead;
  std::string key_trailing = " ";
  std::string value_leading = " ";
  if (before != kNone) {
    // What stood after the last entry on its line (its comment) stays with that entry.
    const Entry& b = doc.entries_[before];
    const Text after_text = doc.inline_after(before);
    const std::string_view after = after_text.present() ? doc.view(after_text) : "";
    const std::string_view own = doc.view(leaf_leading(doc, b));
    key_trailing = doc.view(leaf_trailing(doc, b));
    if (b.value_begin != kNone) {
      value_leading = doc.view(value_texts(doc, b).leading);
    }
    if (has_line_break(own)) {
      lead += doc.line_break();
      lead += last_line(own);
    } else if (after.find('#') != std::string::npos) {
      // The last entry's comment ends its line (TOML 1.1): the new entry goes on a line of
      // its own, one step in from the "}".
      lead += line_one_step_in(doc.line_break(), doc.view(t.closing()));
    } else if (own.empty() && written.front() == before) {
      // After the only entry, whose text begins right after "{": the blank it puts after "="
      // tells whether a comma gets one ({a=1,c=3}, {a = 1, c = 3}).
      lead += value_leading;
    } else {
      lead += own;
    }
  } else {
    // A table without entries: what stood after "{" on its line is the table's own.
    const SplitText closing = split_at_line_break(doc, t.closing());
    if (closing.before.size() != 0) {
      doc.inline_opening_[table] = closing.before;
    }
    if (has_line_break(doc.view(closing.rest))) {
      // The first entry of a table over several lines: one step in from the "}".
      lead += line_one_step_in(doc.line_break(), doc.view(closing.rest));
      t.closing() = closing.rest;
    } else {
      lead += braces;
      t.closing() = doc.intern(braces);
    }
  }
  give_entry_texts(doc, entry, lead, spelled, key_trailing, value_leading);
}

void Layout::give_entry_texts(Document& doc, EntryId entry, std::string_view lead,
                              std::string_view spelled, std::string_view key_trailing,
                              std::string_view value_leading) {
  std::string line(lead);
  line += spelled;
  line += key_trailing;
  line += '=';
  line += value_leading;
  const Text text = doc.intern(line);
  Entry& e = doc.entries_[entry];
  e.lead_begin = text.begin;
  e.key_begin = text.begin + static_cast<std::uint32_t>(lead.size());
  e.key_form = form_of(spelled);
  e.value_begin = text.end - static_cast<std::uint32_t>(value_leading.size());
  e.value_end = text.end;
}

void Layout::remove_inline_entry(Document& doc, TableId table, EntryId entry) {
  const Entry& e = doc.entries_[entry];
  if (e.lead_begin == kNone) {
    return;  // a dotted key's table: its entries take their separators with them
  }
  std::vector<EntryId> written;
  values_written(doc, table, written);
  EntryId after = kNone;  // the entry written next after this one
  for (std::size_t i = 0; i + 1 < written.size(); ++i) {
    if (written[i] == entry) {
      after = written[i + 1];
    }
  }
  // The entry goes with its comma and what follows that on its line; what stood after the
  // entry in front of it stays that entry's.
  const std::string_view lead = doc.view(leaf_leading(doc, e));
  Table& t = doc.tables_[table];
  if (after == kNone) {
    // The last entry: the closing text stays at the end.
    t.flags &= static_cast<std::uint8_t>(~kClosingWithLast);
    if (written.size() == 1) {
      const Text opening_text = doc.inline_opening(table);
      const std::string_view opening = opening_text.present() ? doc.view(opening_text) : "";
      if (!has_line_break(opening) && opening.find('#') == std::string_view::npos &&
          !has_line_break(doc.view(t.closing()))) {
        doc.inline_opening_.erase(table);
        t.closing() = doc.intern("");  // "{}"
      }
    }
    return;
  }
  // The entry after it takes its place, and on one line its blanks too.
  Entry& n = doc.entries_[after];
  if (n.lead_begin == kNone) {
    // A value set in place of a dotted key's table has no leading text of its own: it takes
    // this entry's, with its key spelled after it.
    std::string scratch;
    const std::string spelled(key_spelling(doc, n, scratch));
    if (n.key_form == KeyForm::Made) {
      n.key_form = form_of(spelled);
    }
    const std::string taken(lead);
    const Text text = doc.intern(taken + spelled + " =");
    n.lead_begin = text.begin;
    n.key_begin = text.begin + static_cast<std::uint32_t>(taken.size());
    return;
  }
  const std::string_view next = doc.view(leaf_leading(doc, n));
  const std::string_view rest = has_line_break(next) ? next : lead;
  const SpelledPath spelled = spelled_path(doc, n);
  const Text key_end = leaf_trailing(doc, n);
  // Ended by "=", as on a line of the table, so that the scans of the key's decoration stop.
  const std::string respelled =
      std::string(rest) + std::string(doc.view({spelled.begin, key_end.end})) + "=";
  const std::uint32_t key_offset = n.key_begin - spelled.begin;
  const Text text = doc.intern(respelled);
  n.lead_begin = text.begin;
  n.key_begin = text.begin + static_cast<std::uint32_t>(rest.size()) + key_offset;
}

void Layout::end_comments_with_line_breaks(Document& doc, ListId list, std::uint32_t i) {
  // A comment runs to the end of its line: what follows one in an array must begin a line.
  const auto comment = [&](Text t) { return doc.view(t).find('#') != std::string_view::npos; };
  ElementList& l = doc.element_lists_[list];
  const std::uint32_t count = l.count;
  const Text before = i == 0 ? l.opening : doc.elements_[doc.element_at(list, i - 1)].after;
  if (i < count) {
    Element& e = doc.elements_[doc.element_at(list, i)];
    if (comment(before) && !has_line_break(doc.view(e.lead))) {
      std::string lead(doc.line_break());
      lead += indentation(doc, list);
      e.lead = doc.intern(lead);
    }
  }
  const Text last = count == 0 ? l.opening : doc.elements_[doc.element_at(list, count - 1)].after;
  if (comment(last) && !has_line_break(doc.view(l.closing))) {
    std::string closing(doc.line_break());
    closing += doc.view(l.closing);
    l.closing = doc.intern(closing);
  }
}

std::string Layout::indentation(const Document& doc, ListId list) const {
  // That of the elements that begin lines, or one step in from the "]".
  std::string found;
  bool line = false;
  doc.for_each_element(list, [&](ElementId id) {
    const std::string_view lead = doc.view(doc.elements_[id].lead);
    if (!line && has_line_break(lead)) {
      found = last_line(lead);
      line = true;
    }
  });
  if (!line) {
    found = last_line(doc.view(doc.element_lists_[list].closing));
    found += kIndentStep;
  }
  return found;
}

void Layout::style_new_inline_table(Document& doc, EntryId entry, TableId table) {
  // Written "{ key = value }", after the blanks that the entry (or its neighbours) put after
  // "=". An empty entry made in an inline table holds those blanks as its value text.
  Entry& e = doc.entries_[entry];
  Text leading;
  if (e.value_begin == kNone) {
    leading = doc.intern(" ");
  } else if (e.state == EntryState::Empty) {
    leading = {e.value_begin, e.value_end};
  } else {
    leading = value_texts(doc, e).leading;
  }
  doc.tables_[table].closing() = doc.intern(" ");
  const Text text = doc.intern(std::string(doc.view(leading)) + "{}");
  e.value_begin = text.begin;
  e.value_end = text.end;
}

void Layout::opened_array(ListId, TableId, EntryId) {}

void Layout::inserted_element(Document&, ListId, std::uint32_t) {}

void Layout::replaced_element(Document&, ListId, std::uint32_t, const Element&) {}

void Layout::lay_out_new_element(Document& doc, ListId list, std::uint32_t i, Element& made) {
  ElementList& l = doc.element_lists_[list];
  const std::uint32_t count = l.count;
  if (count == 0) {
    const std::string_view closing = doc.view(l.closing);
    if (has_line_break(closing)) {
      // On a line of its own, indented one step more than the "]".
      made.lead = doc.intern(line_one_step_in(doc.line_break(), closing));
    } else {
      made.lead = l.closing;
      l.closing = {l.closing.end, l.closing.end};
    }
  } else {
    const ElementId neighbour = doc.element_at(list, i < count ? i : count - 1);
    const std::string_view lead = doc.view(doc.elements_[neighbour].lead);
    if (has_line_break(lead)) {
      std::string line(doc.line_break());
      line += last_line(lead);
      made.lead = doc.intern(line);
    } else if (i == 0) {
      // The new first element takes the text after "[", the old one the separator.
      made.lead = doc.elements_[neighbour].lead;
      doc.elements_[neighbour].lead =
          count >= 2 ? doc.elements_[doc.element_at(list, 1)].lead : doc.intern(" ");
    } else if (i < count) {
      made.lead = doc.elements_[neighbour].lead;
    } else {
      made.lead = count >= 2 ? doc.elements_[neighbour].lead : doc.intern(" ");
    }
    if (i == count) {
      // The array's trailing comma, if it has one, moves to the new last element.
      made.flags |= doc.elements_[neighbour].flags & kComma;
      doc.elements_[neighbour].flags |= kComma;
    }
  }
  if (i < count) {
    made.flags |= kComma;
  }
}

void Layout::remove_element(Document& doc, ListId list, std::uint32_t i) {
  const std::uint32_t count = doc.element_lists_[list].count;
  const Element removed = doc.elements_[doc.element_at(list, i)];
  if (count == 1) {
    // "[]", or the brackets of a multi-line array on their lines.
    ElementList& l = doc.element_lists_[list];
    if (!has_line_break(doc.view(l.closing))) {
      l.closing = {l.closing.begin, l.closing.begin};
    }
  } else if (i == count - 1) {
    // The element before becomes the last: it keeps a comma only where the array had one
    // after its last element.
    Element& before = doc.elements_[doc.element_at(list, i - 1)];
    if ((removed.flags & kComma) == 0) {
      before.flags &= static_cast<std::uint8_t>(~kComma);
    }
  } else {
    // An element after it on the same line takes its leading text: on one line the text after
    // "[" or the separator, over lines the line break that a comment before it needs.
    Element& next = doc.elements_[doc.element_at(list, i + 1)];
    if (!has_line_break(doc.view(next.lead))) {
      next.lead = removed.lead;
    }
  }
}

void Layout::place_new_member(Document& doc, TableListId list, std::uint32_t i, TableId made) {
  const TableList& l = doc.table_lists_[list];
  const std::uint32_t count = l.count;
  std::uint8_t blank_lines = 1;
  if (count >= 2) {
    // The blank lines that the file puts in front of its last member.
    const Table& last = doc.tables_[l.last];
    blank_lines = !last.header_line().present() ? last.blank_lines
                                                : blank_lines_in(doc.view(last.header_line()));
  }
  doc.tables_[made].blank_lines = blank_lines;
  if (i == 0 && count > 0) {
    // The member that was first now follows one: it gets the blank lines between members,
    // after the text in front of its header (such as the comment lines above it, which stay
    // its own).
    const TableId second = l.first;
    const Text line = doc.tables_[second].header_line();
    if (!line.present()) {
      doc.tables_[second].blank_lines = std::max(doc.tables_[second].blank_lines, blank_lines);
    } else if (const std::uint8_t have = blank_lines_in(doc.view(line)); have < blank_lines) {
      const Text spaced =
          doc.intern(repeated(doc.line_break(), blank_lines - have) + std::string(doc.view(line)));
      doc.tables_[second].header_line() = spaced;
    }
  }
  // A member inserted before members read from the text goes before the first of them, with
  // its sub-tables, wherever its parent's header stands; before a member an edit made, at that
  // member's place (the writer keeps members of one place in their order). A member added after
  // them comes after every table of the member before it: that member's sub-tables may stand
  // apart from its header, below tables of other keys, and would belong to the new member if it
  // came first.
  std::uint32_t place = kNone;
  for (std::uint32_t k = i; k < count && place == kNone; ++k) {
    const TableId member = doc.member_at(list, k);
    if (const std::uint32_t position = doc.table(member).position; position != kNone) {
      place = 2 * position;
    } else if (member != made) {
      place = doc.table(member).place();
    }
  }
  if (place == kNone && i > 0) {
    place = last_place_beneath(doc, doc.member_at(list, i - 1));
  }
  if (place != kNone) {
    doc.tables_[made].set_place(place);
  }
}

std::unique_ptr<Layout> make_layout(LayoutPolicy policy) {
  if (policy == LayoutPolicy::File) {
    return std::make_unique<FileLayout>();
  }
  return std::make_unique<Layout>();
}

}  // namespace corvel::document
