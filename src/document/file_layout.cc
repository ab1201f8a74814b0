#include "document/file_layout.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "document/chars.h"
#include "document/scan.h"
#include "document/writer.h"

namespace corvel::document {
namespace {

// The text after the last line break of `text`: the indentation of what follows it.
std::string_view last_line(std::string_view text) {
  const std::size_t lf = text.rfind('\n');
  return lf == std::string_view::npos ? text : text.substr(lf + 1);
}

// The blank lines in front of the first comment or "[" of a header line's leading text.
std::uint8_t blank_lines_in(std::string_view leading) {
  std::uint8_t lines = 0;
  for (char c : leading) {
    if (c == '\n') {
      lines = static_cast<std::uint8_t>(lines < 255 ? lines + 1 : lines);
    } else if (c != ' ' && c != '\t' && c != '\r') {
      break;
    }
  }
  return lines;
}

// The key form of the spelling `spelled`.
KeyForm form_of(std::string_view spelled) {
  if (spelled[0] == '\'') {
    return KeyForm::Literal;
  }
  if (spelled[0] == '"') {
    return spelled.find('\\') == std::string_view::npos ? KeyForm::Basic : KeyForm::Escaped;
  }
  return KeyForm::Bare;
}

// True for an entry that stands on a line of its table's body: a value, or a dotted key's
// table, whose values do.
bool is_line(const Document& doc, const Entry& e) {
  return is_value(e.kind) || (e.kind == Kind::Table && doc.table(e.ref).kind == TableKind::Dotted);
}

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
  for (std::uint32_t id = doc.table(parent).first; id != kNone; id = doc.entry(id).next) {
    const Entry& e = doc.entry(id);
    if (e.state == EntryState::Removed && doc.decoded_key(e, scratch) == key) {
      return is_value(e.kind) ? id : kNone;
    }
  }
  return kNone;
}

// The spelling of `key` quoted with `quote`, or "" where that quote cannot spell it as it is.
std::string quoted(std::string_view key, char quote) {
  for (char c : key) {
    if (c == quote || c == '\\' ||
        (chars::is_control(static_cast<unsigned char>(c)) && c != '\t')) {
      return {};
    }
    if (quote == '"' && c == '\t') {
      return {};
    }
  }
  std::string out(1, quote);
  out += key;
  out += quote;
  return out;
}

// The key of the longest text that `key` and the keys of `lines` begin with up to a ".", and
// the index just after the last line whose key begins so; npos where they share none.
std::size_t after_relatives(const std::vector<std::pair<std::string, std::uint32_t>>& lines,
                            std::string_view key) {
  std::size_t best = 0;
  std::size_t after = std::string_view::npos;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& other = lines[i].first;
    // The length of the shared text up to and with its last ".", or all of `other` where the
    // new key goes on from it with a ".": "ui.text" for "ui.text.focus".
    std::size_t shared = 0;
    const std::size_t n = std::min(other.size(), key.size());
    for (std::size_t k = 0; k < n && other[k] == key[k]; ++k) {
      if (key[k] == '.') {
        shared = k + 1;
      }
    }
    if (other.size() < key.size() && key.substr(0, other.size()) == other &&
        key[other.size()] == '.') {
      shared = other.size() + 1;
    }
    if (shared > 0 && shared >= best) {
      best = shared;
      after = i + 1;
    }
  }
  return after;
}

}  // namespace

void FileLayout::spelled_as(std::uint32_t entry, std::string_view spelled) {
  spellings_[entry] = std::string(spelled);
}

std::string FileLayout::spelling(const Document& doc, std::uint32_t table, std::uint32_t entry) {
  std::string scratch;
  const std::string key(doc.decoded_key(doc.entry(entry), scratch));
  std::string plain;
  spell_key(key, plain);
  // The key text's own spelling, where it made a choice: quotes where none were needed, or
  // literal quotes ('cfg(unix)'). Double quotes around a key that needs quotes are what any
  // key text writes: the file's own quote character wins there.
  if (const auto given = spellings_.find(entry);
      given != spellings_.end() && given->second != plain &&
      (given->second.front() == '\'' || (plain.front() != '"' && plain.front() != '\''))) {
    return given->second;
  }
  const KeyQuoting quoting = conventions_.quoting(doc, table);
  if (quoting.always || plain.front() == '"' || plain.front() == '\'') {
    if (std::string spelled = quoted(key, quoting.quote); !spelled.empty()) {
      return spelled;
    }
  }
  return plain;
}

void FileLayout::place_line(Document& doc, std::uint32_t table, std::uint32_t entry) {
  std::vector<std::pair<std::string, std::uint32_t>> lines;
  std::string scratch;
  doc.for_each_entry(table, [&](std::uint32_t id) {
    if (id != entry && is_line(doc, doc.entry(id))) {
      lines.emplace_back(std::string(doc.decoded_key(doc.entry(id), scratch)), id);
    }
  });
  const std::string key(doc.decoded_key(doc.entry(entry), scratch));
  // Where the keys stand sorted, where the order puts it: between the two it falls between.
  std::vector<std::string> keys;
  for (const auto& line : lines) {
    keys.push_back(line.first);
  }
  if (Conventions::sorted_enough(keys)) {
    const bool sorted = std::is_sorted(keys.begin(), keys.end());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const bool after_previous = i == 0 ? sorted : lines[i - 1].first < key;
      if (after_previous && key < lines[i].first) {
        doc.move_entry_before(table, entry, lines[i].second);
        return;
      }
    }
    return;
  }
  // Where a line the edits removed stood: a key that replaces another takes its place, and keys
  // that replace several take theirs in order.
  std::uint32_t removed = kNone;
  for (std::uint32_t id = doc.table(table).first; id != kNone; id = doc.entry(id).next) {
    const Entry& e = doc.entry(id);
    if (e.state == EntryState::Removed && e.lead != kNone && is_value(e.kind) &&
        taken_.count(id) == 0) {
      removed = id;
      break;
    }
  }
  if (removed != kNone) {
    taken_.insert(removed);
    doc.move_entry_before(table, entry, doc.entry(removed).next);
    return;
  }
  // After its nearest relatives: the keys that begin as it does, up to a ".".
  if (const std::size_t after = after_relatives(lines, key); after < lines.size()) {
    doc.move_entry_before(table, entry, lines[after].second);
  }
}

void FileLayout::style_line(Document& doc, std::uint32_t table, std::uint32_t entry) {
  const std::string spelled = spelling(doc, table, entry);
  // The indentation and the blanks before "=" of most of the table's lines, else the file's.
  Votes<std::string> indents;
  Votes<std::string> befores;
  doc.for_each_entry(table, [&](std::uint32_t id) {
    const Entry& e = doc.entry(id);
    if (id != entry && e.lead != kNone && is_value(e.kind)) {
      indents.add(std::string(last_line(doc.view(leaf_leading(doc, e)))));
      befores.add(std::string(doc.view(leaf_trailing(doc, e))));
    }
  });
  const std::string indent = indents.winner(conventions_.entry_indent(doc, depth_of(doc, table)));
  std::string before = befores.winner(conventions_.spacing(doc).before_equals);
  // In a table whose "=" stand in a column, the new key's too.
  if (const Alignment aligned = Conventions::alignment(doc, table); aligned.equals != kNone) {
    const std::uint32_t width = text_width(indent) + text_width(spelled);
    before = std::string(width < aligned.equals ? aligned.equals - width : 1, ' ');
  }
  std::string plain;
  std::string scratch;
  spell_key(doc.decoded_key(doc.entry(entry), scratch), plain);
  if (indent.empty() && before == " " && spelled == plain) {
    return;  // the texts of a key the program makes
  }
  // One text, as a line of the table spells it, so that the scans of the key's decoration stop
  // where they would there.
  const Text text = doc.intern(indent + spelled + before + "=");
  Entry& e = doc.entries_[entry];
  e.lead = text.begin;
  e.key = text.begin + static_cast<std::uint32_t>(indent.size());
  e.key_form = form_of(spelled);
}

void FileLayout::style_table_key(Document& doc, std::uint32_t table, std::uint32_t entry) {
  std::string plain;
  std::string scratch;
  spell_key(doc.decoded_key(doc.entry(entry), scratch), plain);
  const std::string spelled = spelling(doc, table, entry);
  if (spelled == plain) {
    return;
  }
  // A key of a key path, between texts that no scan of its decoration reads as blanks or dots.
  const Text text = doc.intern("\n" + spelled + "]");
  Entry& e = doc.entries_[entry];
  e.key = text.begin + 1;
  e.key_form = form_of(spelled);
}

std::uint32_t FileLayout::depth_of(const Document& doc, std::uint32_t table) {
  if (depths_.empty()) {
    // One walk gives every table's depth.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> todo{{doc.root(), 0}};
    while (!todo.empty()) {
      const auto [at, depth] = todo.back();
      todo.pop_back();
      depths_[at] = depth;
      doc.for_each_entry(at, [&](std::uint32_t id) {
        const Entry& e = doc.entry(id);
        if (e.kind == Kind::Table) {
          todo.emplace_back(e.ref, doc.table(e.ref).kind == TableKind::Dotted ? depth : depth + 1);
        } else if (e.kind == Kind::ArrayOfTables) {
          for (std::uint32_t m = doc.table_list(e.ref).first; m != kNone;
               m = doc.table(m).next_member) {
            todo.emplace_back(m, depth + 1);
          }
        }
      });
    }
  }
  const auto found = depths_.find(table);
  return found == depths_.end() ? 1 : found->second;
}

void FileLayout::place_new_entry(Document& doc, std::uint32_t table, std::uint32_t entry,
                                 Kind holds) {
  // A dotted key that an edit made in place of a value (`edition.workspace = true`) stays one
  // while it holds one value; about to get a second one, it becomes a table with a header of
  // its own, as a person writes a table of several entries where the table around it writes
  // its sub-tables so.
  if (const auto made = made_dotted_.find(table); made != made_dotted_.end()) {
    const auto [parent, holder] = made->second;
    if (doc.table(table).kind == TableKind::Dotted && doc.table(table).count >= 2 &&
        conventions_.sub_tables(doc, parent, holder) == SubTableForm::Header) {
      made_dotted_.erase(made);
      doc.give_header(parent, holder);
      depths_[table] = depth_of(doc, parent) + 1;
      doc.tables_[table].blank_lines = conventions_.blank_lines_before_header(doc, depths_[table]);
    }
  }
  if (holds != Kind::ArrayOfTables) {
    place_line(doc, table, entry);
    style_line(doc, table, entry);
  }
}

std::uint32_t FileLayout::value_to_put(Document& doc, std::uint32_t table, std::uint32_t entry,
                                       std::uint32_t from) {
  const Entry& e = doc.entry(entry);
  const Entry& f = doc.entry(from);
  if (f.value == kNone) {
    return from;
  }
  const ValueTexts texts = value_texts(doc, f);
  const std::string_view leading = doc.view(texts.leading);
  const std::string_view trailing = doc.view(texts.trailing);
  std::string new_leading(leading);
  std::string new_trailing(trailing);
  const bool comment = trailing.find('#') != std::string_view::npos;
  if (e.state == EntryState::Live && is_value(e.kind) && e.value != kNone) {
    // A value set anew keeps the blanks after "=" and the comment of the one it replaces,
    // where the literal brings none of its own.
    const ValueTexts old = value_texts(doc, e);
    if (leading == " ") {
      new_leading = doc.view(old.leading);
    }
    if (!comment && doc.view(old.trailing).find('#') != std::string_view::npos) {
      new_trailing = doc.view(old.trailing);
    }
  } else if (e.state == EntryState::Empty && leading == " ") {
    // A new line: the blanks after "=" of most of the table's lines, else the file's; in a
    // table whose values stand in a column, up to it.
    Votes<std::string> afters;
    doc.for_each_entry(table, [&](std::uint32_t id) {
      const Entry& line = doc.entry(id);
      if (line.lead != kNone && is_value(line.kind) && line.value != kNone) {
        afters.add(std::string(doc.view(value_texts(doc, line).leading)));
      }
    });
    new_leading = afters.winner(conventions_.spacing(doc).after_equals);
    if (const Alignment aligned = Conventions::alignment(doc, table); aligned.value != kNone) {
      std::string scratch;
      const std::string spelled = spelling(doc, table, entry);
      const Text key_trailing = leaf_trailing(doc, e);
      const std::uint32_t before = aligned.equals != kNone ? aligned.equals
                                   : e.lead != kNone
                                       ? text_width(doc.view({e.lead, key_trailing.end}))
                                       : text_width(spelled) + 1;
      const std::uint32_t at = before + 1;
      new_leading = std::string(at < aligned.value ? aligned.value - at : 1, ' ');
    }
  }
  if (new_leading == leading && new_trailing == trailing) {
    return from;
  }
  return doc.parse_value_text(new_leading, std::string(doc.view(texts.source)) + new_trailing);
}

TableKind FileLayout::new_table_kind(Document& doc, std::uint32_t parent, std::uint32_t entry,
                                     TableRole role) {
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
  if (parent != doc.root() && conventions_.sub_tables(doc, parent) == SubTableForm::Dotted) {
    return TableKind::Dotted;
  }
  return TableKind::Implied;
}

void FileLayout::place_new_table(Document& doc, std::uint32_t parent, std::uint32_t entry,
                                 std::uint32_t table, TableRole role, bool in_place) {
  (void)role;
  const bool dotted = doc.table(table).kind == TableKind::Dotted;
  if (in_place) {
    made_dotted_[table] = {parent, entry};
    return;
  }
  // A table that replaces a value removed by an edit before stands where the value stood.
  if (const std::uint32_t removed = dotted ? removed_value(doc, parent, entry) : kNone;
      removed != kNone) {
    made_dotted_[table] = {parent, entry};
    taken_.insert(removed);
    doc.move_entry_before(parent, entry, removed);
    style_table_key(doc, parent, entry);
    return;
  }
  if (dotted) {
    place_line(doc, parent, entry);
    style_table_key(doc, parent, entry);
    return;
  }
  style_table_key(doc, parent, entry);
  depths_[table] = depth_of(doc, parent) + 1;
  // The blank lines in front of headers of its depth; below a table made on the way, which has
  // no header of its own, those that table was given.
  doc.tables_[table].blank_lines =
      made_.count(parent) != 0 ? doc.table(parent).blank_lines
                               : conventions_.blank_lines_before_header(doc, depths_[table]);
  made_.insert(table);
  // Tables that replace a table an edit before removed go where it stood, as when
  // `[tool.poetry.dev-dependencies]` becomes `[tool.poetry.group.dev.dependencies]`.
  if (const std::uint32_t replaced = removed_table(doc, parent); replaced != kNone) {
    doc.move_entry_before(parent, entry, replaced);
    // With the blank lines in front of its header.
    const Text line = doc.table(doc.entry(replaced).ref).header_line();
    doc.tables_[table].blank_lines = blank_lines_in(doc.view(line));
    return;
  }
  // Among sibling tables that stand sorted, where the order puts it.
  std::vector<std::pair<std::string, std::uint32_t>> siblings;
  std::string scratch;
  doc.for_each_entry(parent, [&](std::uint32_t id) {
    const Entry& e = doc.entry(id);
    if (id != entry && ((e.kind == Kind::Table && doc.table(e.ref).kind != TableKind::Dotted) ||
                        e.kind == Kind::ArrayOfTables)) {
      siblings.emplace_back(std::string(doc.decoded_key(e, scratch)), id);
    }
  });
  const std::string key(doc.decoded_key(doc.entry(entry), scratch));
  if (siblings.size() >= 3 &&
      std::is_sorted(siblings.begin(), siblings.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; })) {
    for (const auto& sibling : siblings) {
      if (key < sibling.first) {
        doc.move_entry_before(parent, entry, sibling.second);
        return;
      }
    }
  }
  // Else after its last sibling and everything beneath it, wherever those stand.
  if (const std::uint32_t last = last_place_beneath(doc, parent); last != kNone) {
    doc.tables_[table].set_place(last);
  }
}

}  // namespace corvel::document
