// The file's own layout of tables: the kind a new table takes, where it stands among the
// tables written and with what blank lines, where a new entry goes when its table gains a
// header, and what a removal does to the headers around it. The lines of a table's body, inline
// tables and arrays are in file_layout.cc.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "document/file_layout.h"
#include "document/layout_text.h"
#include "support/limits.h"

namespace corvel::document {
namespace {

// The entry removed from table `parent` under the key of entry `entry`, when it held a value.
EntryId removed_value(const Document& doc, TableId parent, EntryId entry) {
  std::string scratch;
  const EntryId removed = doc.removed_entry(parent, doc.decoded_key(doc.entry(entry), scratch));
  return removed != kNone && is_value(doc.entry(removed).kind) ? removed : kNone;
}

// The header table beneath table `table` (removed ones too) whose header stands first in the
// text, or kNone where none has a header.
TableId first_header_beneath(const Document& doc, TableId table) {
  TableId found = kNone;
  const auto take = [&](TableId at) {
    if (at != kNone && doc.table(at).position != kNone &&
        (found == kNone || doc.table(at).position < doc.table(found).position)) {
      found = at;
    }
  };
  for (EntryId id = doc.table(table).first; id != kNone; id = doc.entry(id).next) {
    const Entry& e = doc.entry(id);
    if (e.kind == Kind::Table) {
      take(e.ref.table());
      take(first_header_beneath(doc, e.ref.table()));
    } else if (e.kind == Kind::ArrayOfTables) {
      take(doc.table_list(e.ref.table_list()).first);
    }
  }
  return found;
}

// True when table `table` holds a value, itself or through a dotted key.
bool holds_values(const Document& doc, TableId table) {
  bool found = false;
  doc.for_each_entry(table, [&](EntryId id) {
    const Entry& e = doc.entry(id);
    found = found || is_value(e.kind) ||
            (e.kind == Kind::Table && doc.table(e.ref.table()).kind == TableKind::Dotted &&
             holds_values(doc, e.ref.table()));
  });
  return found;
}

// True when table `table` holds a table written with a header of its own.
bool holds_sections(const Document& doc, TableId table) {
  bool found = false;
  doc.for_each_entry(table, [&](EntryId id) {
    const Entry& e = doc.entry(id);
    found = found || e.kind == Kind::ArrayOfTables ||
            (e.kind == Kind::Table && doc.table(e.ref.table()).kind != TableKind::Dotted);
  });
  return found;
}

// True when table `inner` is table `outer` or stands beneath it.
bool beneath(const Document& doc, TableId outer, TableId inner) {
  if (outer == inner) {
    return true;
  }
  bool found = false;
  doc.for_each_entry(outer, [&](EntryId id) {
    const Entry& e = doc.entry(id);
    if (found) {
      return;
    }
    if (e.kind == Kind::Table) {
      found = beneath(doc, e.ref.table(), inner);
    } else if (e.kind == Kind::ArrayOfTables) {
      doc.for_each_member(e.ref.table_list(),
                          [&](TableId m) { found = found || beneath(doc, m, inner); });
    }
  });
  return found;
}

// The blank lines in front of the section of table `table`, as read: those of its header, or of
// the first header beneath it where it has none; kNone where it has none read, or where it
// begins the file.
std::uint32_t section_blank_lines(const Document& doc, TableId table) {
  const TableId at =
      doc.table(table).header_line().present() ? table : first_header_beneath(doc, table);
  if (at == kNone || !doc.table(at).header_line().present() || doc.table(at).position <= 1) {
    return kNone;
  }
  return blank_lines_in(doc.view(doc.table(at).header_line()));
}

}  // namespace

void FileLayout::place_new_member(Document& doc, TableListId list, std::uint32_t i, TableId made) {
  Layout::place_new_member(doc, list, i, made);
  const std::uint32_t count = doc.member_count(list);
  if (i != count || count < 2) {
    return;
  }
  // Members that stand interleaved with the members of other arrays, each followed by its
  // companions: the new one goes after the companions of the last, so that the pattern goes
  // on.
  const auto header_key = [&](TableId table) {
    std::string key;
    for (char c : doc.view(doc.table(table).header_line())) {
      if (c != ' ' && c != '\t' && c != '[' && c != ']') {
        key += c;
      }
      if (c == ']') {
        break;
      }
    }
    return key.substr(key.rfind('\n') == std::string::npos ? 0 : key.rfind('\n') + 1);
  };
  const auto member_header = [&](std::uint32_t position) {
    const TableId table = doc.headers()[position - 1];
    return doc.table(table).member && doc.table(table).header_line().present() ? table : kNone;
  };
  std::vector<std::string> companions;
  for (std::uint32_t k = 0; k + 1 < count; ++k) {
    const TableId here = doc.member_at(list, k);
    const TableId next = doc.member_at(list, k + 1);
    if (doc.table(here).position == kNone || doc.table(next).position == kNone) {
      return;
    }
    const std::uint32_t from = last_place_beneath(doc, here) / 2 + 1;
    const std::uint32_t to = doc.table(next).position;
    if (from >= to) {
      return;  // no companion in this gap
    }
    for (std::uint32_t p = from; p < to; ++p) {
      const TableId other = member_header(p);
      if (other == kNone) {
        return;
      }
      companions.push_back(header_key(other));
    }
  }
  std::uint32_t last = last_place_beneath(doc, doc.member_at(list, count - 1)) / 2;
  while (last < doc.headers().size()) {
    const TableId other = member_header(last + 1);
    if (other == kNone ||
        std::find(companions.begin(), companions.end(), header_key(other)) == companions.end()) {
      break;
    }
    last = last_place_beneath(doc, other) / 2;
  }
  doc.tables_[made].set_place(2 * last + 1);
}

std::uint32_t FileLayout::depth_of(const Document& doc, TableId table) {
  if (depths_.empty()) {
    // One walk gives every table's depth.
    std::vector<std::pair<TableId, std::uint32_t>> todo{{doc.root(), 0}};
    while (!todo.empty()) {
      const TableId at = todo.back().first;
      const std::uint32_t depth = todo.back().second;
      todo.pop_back();
      depths_[at] = depth;
      doc.for_each_entry(at, [&](EntryId id) {
        const Entry& e = doc.entry(id);
        if (e.kind == Kind::Table) {
          parents_[e.ref.table()] = at;
          todo.emplace_back(e.ref.table(),
                            doc.table(e.ref.table()).kind == TableKind::Dotted ? depth : depth + 1);
        } else if (e.kind == Kind::ArrayOfTables) {
          doc.for_each_member(e.ref.table_list(), [&](TableId m) {
            parents_[m] = at;
            todo.emplace_back(m, depth + 1);
          });
        }
      });
    }
  }
  const auto found = depths_.find(table);
  return found == depths_.end() ? 1 : found->second;
}

void FileLayout::place_new_entry(Document& doc, TableId table, EntryId entry, Kind holds) {
  // A dotted key that an edit made in place of a value (`edition.workspace = true`) stays one
  // while it holds one value; about to get a second one, it becomes a table with a header of
  // its own, as a person writes a table of several entries where the table around it writes
  // its sub-tables so.
  if (const auto made = made_dotted_.find(table);
      made != made_dotted_.end() && grows(doc, table, doc.table(table).count - 1)) {
    const TableId parent = made->second.first;
    const EntryId holder = made->second.second;
    {
      made_dotted_.erase(made);
      doc.give_header(parent, holder);
      // Where the value stood: right below the lines of the table around it, before its
      // sibling tables.
      EntryId first_section = kNone;
      doc.for_each_entry(parent, [&](EntryId id) {
        const Entry& e = doc.entry(id);
        if (first_section == kNone && id != holder &&
            (e.kind == Kind::ArrayOfTables ||
             (e.kind == Kind::Table && doc.table(e.ref.table()).kind != TableKind::Dotted))) {
          first_section = id;
        }
      });
      doc.move_entry_before(parent, holder, first_section);
      drop_empty_header(doc, parent);
      depths_[table] = depth_of(doc, parent) + 1;
      doc.tables_[table].blank_lines = conventions_.blank_lines_before_header(doc, depths_[table]);
    }
  }
  // A table that only the headers beneath it named, about to get a header of its own: it
  // stands right before the first of them, with the blank lines in front of it, as a person
  // writes `[a]` above `[a.b]`.
  if (const Table& t = doc.table(table); t.kind == TableKind::Implied && t.position == kNone &&
                                         t.place() == kNone && made_.count(table) == 0) {
    if (const TableId first = first_header_beneath(doc, table); first != kNone) {
      const Table& f = doc.table(first);
      doc.tables_[table].blank_lines =
          f.header_line().present() ? blank_lines_in(doc.view(f.header_line())) : f.blank_lines;
      doc.tables_[table].set_place(2 * f.position - 1);
    }
  }
  if (holds != Kind::ArrayOfTables && !restore_line(doc, table, entry)) {
    place_line(doc, table, entry);
    style_line(doc, table, entry);
  }
}

SubTableForm FileLayout::sub_table_form(Document& doc, TableId table, EntryId except) {
  // The table's own sub-tables, else those of the tables around it, else the file's.
  depth_of(doc, table);
  for (TableId at = table; at != kNone && at != doc.root();) {
    if (const std::optional<SubTableForm> form = Conventions::sub_tables(doc, at, except)) {
      return *form;
    }
    const auto up = parents_.find(at);
    at = up == parents_.end() ? kNone : up->second;
  }
  return conventions_.sub_tables(doc);
}

bool FileLayout::grows(Document& doc, TableId table, std::uint32_t entries) {
  // A dotted key made in place of a value, about to hold a second one, where the table around
  // it writes its sub-tables with headers and such a header can be read back.
  const auto made = made_dotted_.find(table);
  if (made == made_dotted_.end() || doc.table(table).kind != TableKind::Dotted || entries == 0) {
    return false;
  }
  const auto [parent, holder] = made->second;
  return sub_table_form(doc, parent, holder) == SubTableForm::Header &&
         depth_of(doc, parent) + 1 <= support::kMaxKeys;
}

void FileLayout::removing_section(Document& doc, TableId table, EntryId entry) {
  (void)table;
  // Comment lines right below the last line of a section, parted by a blank line from the
  // header after them, are the section's: a removal of the section takes them with it.
  const TableId removed = doc.entry(entry).ref.table();
  const std::uint32_t position = doc.table(removed).position;
  if (position >= doc.headers().size()) {
    return;
  }
  const TableId next = doc.headers()[position];
  const Text line = doc.table(next).header_line();
  if (!line.present() || beneath(doc, removed, next)) {
    return;
  }
  const std::string_view text = doc.view(line);
  std::size_t at = 0;
  bool comments = false;
  while (at < text.size()) {
    const std::size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) {
      return;  // no blank line before the header
    }
    const std::string_view own = text.substr(at, lf - at);
    const std::size_t first = own.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
      break;
    }
    if (own[first] != '#') {
      return;
    }
    comments = true;
    at = lf + 1;
  }
  if (comments && at < text.size()) {
    doc.tables_[next].header_line() = doc.intern(std::string(text.substr(at)));
  }
}

void FileLayout::removed_from(Document& doc, TableId table) {
  const Table& t = doc.table(table);
  if (t.kind == TableKind::Header && !t.member && table != doc.root() &&
      !holds_values(doc, table)) {
    emptied_.insert(table);
    drop_empty_header(doc, table);
  }
}

void FileLayout::drop_empty_header(Document& doc, TableId table) {
  const Table& t = doc.table(table);
  if (emptied_.count(table) == 0 || t.kind != TableKind::Header || holds_values(doc, table) ||
      !holds_sections(doc, table)) {
    return;
  }
  const std::string_view line = t.header_line().present() ? doc.view(t.header_line()) : "";
  if (line.find('#') != std::string_view::npos) {
    return;  // a comment stands with it
  }
  doc.tables_[table].kind = TableKind::Implied;
  doc.changed_tables();
  // The header after it, one of its sections, takes the blank lines in front of it: where the
  // dropped header began the file, so does that one.
  const std::uint32_t position = doc.table(table).position;
  if (position == kNone || position >= doc.headers().size()) {
    return;
  }
  const TableId next = doc.headers()[position];
  const Text next_line = doc.table(next).header_line();
  if (!next_line.present() || last_place_beneath(doc, table) < 2 * (position + 1)) {
    return;
  }
  std::string_view own = doc.view(next_line);
  while (true) {
    const std::size_t lf = own.find('\n');
    if (lf == std::string_view::npos ||
        own.substr(0, lf).find_first_not_of(" \t\r") != std::string_view::npos) {
      break;
    }
    own.remove_prefix(lf + 1);
  }
  // Its blank lines, not its indentation: up to the last line break in front of "[".
  const std::size_t open = line.find('[');
  const std::size_t lf = line.rfind('\n', open);
  const std::string_view blank = lf == std::string_view::npos ? "" : line.substr(0, lf + 1);
  doc.tables_[next].header_line() = doc.intern(std::string(blank) + std::string(own));
}

TableKind FileLayout::new_table_kind(Document& doc, TableId parent, EntryId entry, TableRole role) {
  // A key below a plain value makes that value a table where it stands: `edition = "2021"`
  // becomes `edition.workspace = true`.
  if (doc.entry(entry).state == EntryState::Live && is_scalar(doc.entry(entry).kind)) {
    return TableKind::Dotted;
  }
  // A table that replaces a value removed before is a dotted key where the value stood.
  if (role == TableRole::Holder && removed_value(doc, parent, entry) != kNone) {
    return TableKind::Dotted;
  }
  // A new sub-table takes the form of its siblings: a dotted key beside them in a table that
  // writes its sub-tables so, else a table without a header of its own until it has values.
  if (parent != doc.root() && sub_table_form(doc, parent, kNone) == SubTableForm::Dotted) {
    return TableKind::Dotted;
  }
  return TableKind::Implied;
}

bool FileLayout::beside_namesake(Document& doc, TableId parent, TableId table, EntryId entry) {
  // Up through the tables without a header of their own above the new one (made on the way,
  // or only named by the headers beneath them), to a table of the new one's key beside one
  // of them: the tables made on the way stand after it and everything beneath it, as
  // `[target.'cfg(unix)'.dependencies]` after `[dependencies]`.
  std::string scratch;
  const std::string key(doc.decoded_key(doc.entry(entry), scratch));
  std::vector<TableId> chain{table};
  // True when a table beneath table `t` has the key: the pattern of siblings that hold one.
  const auto holds_key = [&](TableId t, const auto& self) -> bool {
    bool found = false;
    for_each_read_entry(doc, t, [&](EntryId id) {
      const Entry& e = doc.entry(id);
      if (!found && e.kind == Kind::Table && doc.table(e.ref.table()).kind != TableKind::Dotted) {
        found = doc.decoded_key(e, scratch) == key || self(e.ref.table(), self);
      }
    });
    return found;
  };
  for (TableId at = parent; at != doc.root();) {
    const Table& t = doc.table(at);
    if (made_.count(at) == 0 && (t.kind != TableKind::Implied || holds_values(doc, at))) {
      return false;
    }
    if (made_.count(at) != 0) {
      chain.push_back(at);
    }
    const auto up = parents_.find(at);
    if (up == parents_.end()) {
      return false;
    }
    // Where the tables beside the top of the new ones hold a table of its key, they are the
    // pattern to follow.
    if (made_.count(at) != 0 && made_.count(up->second) == 0) {
      bool pattern = false;
      for_each_read_entry(doc, up->second, [&](EntryId id) {
        const Entry& e = doc.entry(id);
        pattern = pattern || (e.kind == Kind::Table && e.ref.table() != at &&
                              doc.table(e.ref.table()).kind != TableKind::Dotted &&
                              holds_key(e.ref.table(), holds_key));
      });
      if (pattern) {
        return false;
      }
    }
    TableId namesake = kNone;
    for_each_read_entry(doc, up->second, [&](EntryId id) {
      const Entry& e = doc.entry(id);
      if (e.kind == Kind::Table && doc.table(e.ref.table()).kind != TableKind::Dotted &&
          doc.decoded_key(e, scratch) == key) {
        namesake = e.ref.table();
      }
    });
    // Only tables that no other rule placed move.
    if (const std::uint32_t last = namesake != kNone ? last_place_beneath(doc, namesake) : kNone;
        last != kNone && (chain.size() == 1 || by_default_.count(chain.back()) != 0)) {
      for (TableId made : chain) {
        doc.tables_[made].set_place(last | 1);
      }
      return true;
    }
    at = up->second;
  }
  return false;
}

void FileLayout::place_new_table(Document& doc, TableId parent, EntryId entry, TableId table,
                                 TableRole role, bool in_place) {
  parents_[table] = parent;
  depths_[table] = depth_of(doc, parent) + (doc.table(table).kind == TableKind::Dotted ? 0 : 1);
  (void)role;
  const bool dotted = doc.table(table).kind == TableKind::Dotted;
  if (in_place) {
    made_dotted_[table] = {parent, entry};
    return;
  }
  // A table that replaces a value removed by an edit before stands where the value stood.
  if (const EntryId removed = dotted ? removed_value(doc, parent, entry) : kNone;
      removed != kNone) {
    made_dotted_[table] = {parent, entry};
    taken_.insert(removed);
    doc.move_entry_before(parent, entry, doc.entry(removed).next);
    style_table_key(doc, parent, entry);
    return;
  }
  if (dotted) {
    place_line(doc, parent, entry);
    style_table_key(doc, parent, entry);
    return;
  }
  style_table_key(doc, parent, entry);
  drop_empty_header(doc, parent);
  depths_[table] = depth_of(doc, parent) + 1;
  // The blank lines in front of headers of its depth; below a table made on the way, which has
  // no header of its own, those that table was given.
  doc.tables_[table].blank_lines =
      made_.count(parent) != 0 ? doc.table(parent).blank_lines
                               : conventions_.blank_lines_before_header(doc, depths_[table]);
  made_.insert(table);
  // Tables that replace a table an edit before removed go where it stood, as when
  // `[tool.poetry.dev-dependencies]` becomes `[tool.poetry.group.dev.dependencies]`.
  if (const EntryId replaced = doc.last_removed_table(parent); replaced != kNone) {
    doc.move_entry_before(parent, entry, replaced);
    // With the blank lines in front of its header.
    const Text line = doc.table(doc.entry(replaced).ref.table()).header_line();
    doc.tables_[table].blank_lines = blank_lines_in(doc.view(line));
    return;
  }
  if (beside_namesake(doc, parent, table, entry)) {
    return;
  }
  // Among sibling tables that stand sorted, where the order puts it.
  std::vector<std::pair<std::string, EntryId>> siblings;
  std::string scratch;
  doc.for_each_entry(parent, [&](EntryId id) {
    const Entry& e = doc.entry(id);
    if (id != entry &&
        ((e.kind == Kind::Table && doc.table(e.ref.table()).kind != TableKind::Dotted) ||
         e.kind == Kind::ArrayOfTables)) {
      siblings.emplace_back(std::string(doc.decoded_key(e, scratch)), id);
    }
  });
  const std::string key(doc.decoded_key(doc.entry(entry), scratch));
  std::vector<std::string> read;
  for (const auto& sibling : siblings) {
    if (read_from_text(doc, doc.entry(sibling.second))) {
      read.push_back(sibling.first);
    }
  }
  // A section goes apart from the one before it as its nearest sibling goes apart from the one
  // before that: the sibling it follows, else the one it goes before.
  const auto apart_as = [&](EntryId sibling) {
    if (sibling == kNone || !read_from_text(doc, doc.entry(sibling)) ||
        doc.entry(sibling).kind != Kind::Table) {
      return;
    }
    if (const std::uint32_t lines = section_blank_lines(doc, doc.entry(sibling).ref.table());
        lines != kNone) {
      doc.tables_[table].blank_lines = static_cast<std::uint8_t>(lines);
    }
  };
  if (read.size() >= 3 && std::is_sorted(read.begin(), read.end())) {
    for (std::size_t i = 0; i < siblings.size(); ++i) {
      if (key < siblings[i].first) {
        doc.move_entry_before(parent, entry, siblings[i].second);
        apart_as(i > 0 ? siblings[i - 1].second : siblings[i].second);
        return;
      }
    }
  }
  // After its nearest relatives among them, the tables whose keys end in the same word as its
  // own (`dev-dependencies` after `build-dependencies`) or that its key goes on from
  // (`release-lto` after `release`), and everything beneath the last of them.
  const auto words_of = [](std::string_view k) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= k.size(); ++i) {
      if (i == k.size() || k[i] == '-' || k[i] == '_' || k[i] == '.') {
        if (i > start) {
          out.push_back(k.substr(start, i - start));
        }
        start = i + 1;
      }
    }
    return out;
  };
  const std::vector<std::string_view> own = words_of(key);
  const auto related = [&](std::string_view other) {
    const std::vector<std::string_view> theirs = words_of(other);
    const bool goes_on = key.size() > other.size() && key.starts_with(other) &&
                         std::string_view("-_.").find(key[other.size()]) != std::string_view::npos;
    return goes_on || ((own.size() > 1 || theirs.size() > 1) && !own.empty() && !theirs.empty() &&
                       own.back() == theirs.back());
  };
  // A sibling is a relative by its own key, or by the last key of a table with a header beneath
  // it (the `target` whose tables end in `dependencies`, for `build-dependencies`).
  EntryId relative = kNone;
  for (const auto& sibling : siblings) {
    const Entry& s = doc.entry(sibling.second);
    if (!read_from_text(doc, s)) {
      continue;
    }
    bool near = related(sibling.first);
    std::vector<TableId> todo;
    if (s.kind == Kind::Table) {
      todo.push_back(s.ref.table());
    }
    while (!todo.empty() && !near) {
      const TableId at = todo.back();
      todo.pop_back();
      for_each_read_entry(doc, at, [&](EntryId id) {
        const Entry& inner = doc.entry(id);
        if (inner.kind == Kind::Table && doc.table(inner.ref.table()).kind != TableKind::Dotted) {
          near = near || related(doc.decoded_key(inner, scratch));
          todo.push_back(inner.ref.table());
        }
      });
    }
    if (near) {
      relative = sibling.second;
    }
  }
  if (relative != kNone) {
    const Entry& r = doc.entry(relative);
    std::uint32_t last = kNone;
    if (r.kind == Kind::Table) {
      last = last_place_beneath(doc, r.ref.table());
    } else {
      doc.for_each_member(r.ref.table_list(), [&](TableId m) {
        const std::uint32_t at = last_place_beneath(doc, m);
        last = last == kNone || (at != kNone && at > last) ? at : last;
      });
    }
    if (last != kNone) {
      doc.tables_[table].set_place(last | 1);
      apart_as(relative);
      return;
    }
  }
  // Else after its last sibling and everything beneath it, wherever those stand.
  by_default_.insert(table);
  if (const std::uint32_t last = last_place_beneath(doc, parent); last != kNone) {
    doc.tables_[table].set_place(last);
  }
  apart_as(siblings.empty() ? kNone : siblings.back().second);
}

}  // namespace corvel::document
