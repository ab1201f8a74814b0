// The file's own layout of the lines of a table's body (where a new key goes, how it is
// spelled and spaced, what a removal leaves and a replacement keeps), of inline tables and of
// arrays. Tables, their headers and places are in file_layout_tables.cc.
#include "document/file_layout.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/chars.h"
#include "document/layout_text.h"
#include "document/scan.h"
#include "document/spelling.h"
#include "support/limits.h"

namespace corvel::document {
namespace {

// True for an entry that stands on a line of its table's body: a value, or a dotted key's
// table, whose values do.
bool is_line(const Document& doc, const Entry& e) {
  return is_value(e.kind) ||
         (e.kind == Kind::Table && doc.table(e.ref.table()).kind == TableKind::Dotted);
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
std::size_t after_relatives(const std::vector<std::pair<std::string, EntryId>>& lines,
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

// The first line that table `table` writes from entry `from` on: the entry itself where it
// holds a value, the first line of a dotted key's table; kNone where there is none.
EntryId first_line_from(const Document& doc, EntryId from) {
  for (EntryId id = from; id != kNone; id = doc.entry(id).next) {
    const Entry& e = doc.entry(id);
    if (e.state != EntryState::Live) {
      continue;
    }
    if (is_value(e.kind)) {
      return id;
    }
    if (e.kind == Kind::Table && doc.table(e.ref.table()).kind == TableKind::Dotted) {
      if (const EntryId inner = first_line_from(doc, doc.table(e.ref.table()).first);
          inner != kNone) {
        return inner;
      }
    }
  }
  return kNone;
}

// True when `text` holds a line of blanks only: a blank line.
bool has_blank_line(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos;
       lf = text.find('\n', start)) {
    const std::string_view line = text.substr(start, lf - start);
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
      return true;
    }
    start = lf + 1;
  }
  return false;
}

// How many bytes of a leading text `text` (blank lines and comment lines, then the
// indentation) stay where the entry they lead stood when it goes. Comment lines that begin a
// run of entries, a blank line above them, describe the group: they stay above the next entry,
// with that blank line, while one follows without a blank line. Comment lines directly below
// another entry or a header are the entry's own, and so are those above an entry that stands
// alone (a blank line, a header or the end after it); a comment that a blank line parts from
// the entry (a file's or a section's heading) is never its own.
std::size_t staying_part(std::string_view text, bool alone) {
  // The lines, each with its line break: the last piece is the indentation.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos;
       lf = text.find('\n', start)) {
    lines.push_back(text.substr(start, lf + 1 - start));
    start = lf + 1;
  }
  const auto blank = [](std::string_view line) {
    return line.find_first_not_of(" \t\r\n") == std::string_view::npos;
  };
  // Back over the entry's own comment lines, then the blank lines above them: what stands
  // before those is a heading, or nothing.
  std::size_t i = lines.size();
  while (i > 0 && !blank(lines[i - 1])) {
    --i;
  }
  const std::size_t own = i;
  while (i > 0 && blank(lines[i - 1])) {
    --i;
  }
  if (!alone && i < own) {
    return start;  // a group's heading and the blank line above it
  }
  std::size_t keep = 0;
  for (std::size_t k = 0; k < i; ++k) {
    keep += lines[k].size();
  }
  return keep;
}

// The first word of a key: up to its first "-", "_" or ".".
std::string_view first_word(std::string_view key) {
  return key.substr(0, std::min(key.find_first_of("-_."), key.size()));
}

// Where `key` goes among the lines of its family, those whose keys begin with its first word
// (`pytest-mock` and `pytest-xdist` for `pytest-randomly`), where `fewest` at least stand
// together: where their order puts it when they stand sorted, else after the last of them;
// npos where it has no such family.
std::size_t in_family(const std::vector<std::pair<std::string, EntryId>>& lines,
                      std::string_view key, std::size_t fewest) {
  const std::string_view word = first_word(key);
  if (word.empty()) {
    return std::string_view::npos;
  }
  std::size_t first = std::string_view::npos;
  std::size_t last = 0;
  std::size_t members = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (first_word(lines[i].first) == word) {
      first = std::min(first, i);
      last = i;
      ++members;
    }
  }
  if (members < fewest || last - first + 1 != members) {
    return std::string_view::npos;
  }
  bool sorted = true;
  for (std::size_t i = first; i < last; ++i) {
    sorted = sorted && lines[i].first < lines[i + 1].first;
  }
  if (sorted) {
    for (std::size_t i = first; i <= last; ++i) {
      if (key < lines[i].first) {
        return i;
      }
    }
  }
  return last + 1;
}

// True when keys that stood sorted have had keys appended since, in no order: a sorted run,
// then keys that each sort before its last one and that stand unsorted among themselves (a
// sorted group after the run is a group of its own). A person goes on appending there.
bool appended_since(const std::vector<std::string>& keys) {
  std::size_t run = 1;
  while (run < keys.size() && keys[run - 1] < keys[run]) {
    ++run;
  }
  const auto tail = keys.begin() + static_cast<std::ptrdiff_t>(run);
  if (keys.size() - run < 2 || run <= keys.size() - run || std::is_sorted(tail, keys.end())) {
    return false;
  }
  return std::all_of(tail, keys.end(), [&](const std::string& key) { return key < keys[run - 1]; });
}

}  // namespace

Text FileLayout::left_on_removal(Document& doc, TableId table, EntryId entry) {
  (void)table;
  const Text leading = leaf_leading(doc, doc.entry(entry));
  const std::string_view text = doc.view(leading);
  const EntryId next = first_line_from(doc, doc.entry(entry).next);
  const bool alone = next == kNone || doc.entry(next).lead_begin == kNone ||
                     has_blank_line(doc.view(leaf_leading(doc, doc.entry(next))));
  const std::size_t keep = staying_part(text, alone);
  if (keep == 0) {
    return {};
  }
  return {leading.begin, leading.begin + static_cast<std::uint32_t>(keep)};
}

void FileLayout::attach(Document& doc) {
  // A file whose lines end in CR LF keeps CR LF on every line the edits write.
  doc.crlf_ = conventions_.line_break(doc) == "\r\n";
}

void FileLayout::opened_inline(TableId inline_table, TableId table, ListId list) {
  inline_containers_[inline_table] = {table, list};
}

std::vector<std::vector<std::string>> FileLayout::sibling_keys(const Document& doc, TableId table) {
  std::vector<std::vector<std::string>> out;
  const auto found = inline_containers_.find(table);
  if (found == inline_containers_.end()) {
    return out;
  }
  std::string scratch;
  const auto keys_of = [&](TableId sibling) {
    std::vector<std::string> keys;
    for_each_read_entry(doc, sibling, [&](EntryId id) {
      keys.emplace_back(doc.decoded_key(doc.entry(id), scratch));
    });
    out.push_back(std::move(keys));
  };
  const auto [container, list] = found->second;
  if (container == kNone) {
    doc.for_each_element(list, [&](ElementId id) {
      const Element& e = doc.element(id);
      if (e.kind == Kind::InlineTable && e.ref != table) {
        keys_of(e.ref.table());
      }
    });
  } else {
    for_each_read_entry(doc, container, [&](EntryId id) {
      const Entry& e = doc.entry(id);
      if (e.kind == Kind::InlineTable && e.ref != table) {
        keys_of(e.ref.table());
      }
    });
  }
  return out;
}

void FileLayout::style_new_inline_entry(Document& doc, TableId table, EntryId entry) {
  std::string scratch;
  const std::string key(doc.decoded_key(doc.entry(entry), scratch));
  const std::string spelled = spelling(doc, table, entry);
  // The entries there are, with texts of their own, in order.
  std::vector<std::pair<std::string, EntryId>> there;
  doc.for_each_entry(table, [&](EntryId id) {
    if (id != entry && doc.entry(id).lead_begin != kNone) {
      there.emplace_back(std::string(doc.decoded_key(doc.entry(id), scratch)), id);
    }
  });
  // Where most of the inline tables beside it that hold the key put it among the keys it has:
  // `fg` before `bg` where they write it so. Else last.
  std::size_t at = there.size();
  std::size_t best = 0;
  const std::vector<std::vector<std::string>> siblings = sibling_keys(doc, table);
  for (std::size_t p = 0; p <= there.size(); ++p) {
    std::size_t agree = 0;
    for (const std::vector<std::string>& keys : siblings) {
      const auto own = std::find(keys.begin(), keys.end(), key);
      if (own == keys.end()) {
        continue;
      }
      bool fits = true;
      for (std::size_t i = 0; i < there.size() && fits; ++i) {
        const auto other = std::find(keys.begin(), keys.end(), there[i].first);
        fits = other == keys.end() || (i < p) == (other < own);
      }
      agree += fits ? 1 : 0;
    }
    if (agree > 0 && agree >= best) {
      best = agree;
      at = p;
    }
  }
  if (at == there.size()) {
    // Last; in a table without entries, with the blanks most inline tables of the file have
    // inside their braces.
    style_last_inline_entry(doc, table, entry, spelled, conventions_.spacing(doc).inside_braces);
    return;
  }
  // In front of the entry that stands there, spelled as it is.
  const Entry& n = doc.entry(there[at].second);
  const std::string key_trailing(doc.view(leaf_trailing(doc, n)));
  const std::string value_leading(n.value_begin != kNone ? doc.view(value_texts(doc, n).leading)
                                                         : " ");
  const std::string before(doc.view(leaf_leading(doc, n)));
  give_entry_texts(doc, entry, before, spelled, key_trailing, value_leading);
  doc.move_entry_before(table, entry, there[at].second);
}

void FileLayout::spelled_as(EntryId entry, std::string_view spelled) {
  spellings_[entry] = std::string(spelled);
}

std::string FileLayout::spelling(const Document& doc, TableId table, EntryId entry, bool header) {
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
  KeyQuoting quoting = conventions_.quoting(doc, table);
  if (header) {
    // The file's keys are those of its lines: they tell nothing of how its headers quote.
    bool siblings = false;
    for_each_read_entry(doc, table, [&](EntryId) { siblings = true; });
    quoting.always = quoting.always && siblings;
  }
  if (quoting.always || plain.front() == '"' || plain.front() == '\'') {
    if (std::string spelled = quoted(key, quoting.quote); !spelled.empty()) {
      return spelled;
    }
  }
  return plain;
}

void FileLayout::place_line(Document& doc, TableId table, EntryId entry) {
  std::vector<std::pair<std::string, EntryId>> lines;
  std::string scratch;
  doc.for_each_entry(table, [&](EntryId id) {
    if (id != entry && is_line(doc, doc.entry(id))) {
      lines.emplace_back(std::string(doc.decoded_key(doc.entry(id), scratch)), id);
    }
  });
  const std::string key(doc.decoded_key(doc.entry(entry), scratch));
  std::vector<std::string> keys;
  for (const auto& line : lines) {
    if (read_from_text(doc, doc.entry(line.second))) {
      keys.push_back(line.first);
    }
  }
  // Beside its nearest relatives: after the keys that begin as it does up to a "." (`ui.text`
  // for `ui.text.focus`), else among the keys of its family. A family of one key counts in a
  // table that stands sorted: there a key that shares its first word with one that the order
  // was broken for (a `name-core` kept first) joins that one.
  std::size_t beside = after_relatives(lines, key);
  if (beside == std::string_view::npos) {
    beside = in_family(lines, key, Conventions::sorted_enough(keys) ? 1 : 2);
  }
  if (beside != std::string_view::npos) {
    if (beside < lines.size()) {
      doc.move_entry_before(table, entry, lines[beside].second);
    }
    return;
  }
  // Where the keys the file wrote stand sorted, where the order puts it: between the two it
  // falls between.
  if (Conventions::sorted_enough(keys) && !appended_since(keys)) {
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
  EntryId removed = kNone;
  for (EntryId id = doc.table(table).first; id != kNone; id = doc.entry(id).next) {
    const Entry& e = doc.entry(id);
    if (e.state == EntryState::Removed && e.lead_begin != kNone && is_value(e.kind) &&
        read_from_text(doc, e) && taken_.count(id) == 0) {
      removed = id;
      break;
    }
  }
  if (removed != kNone) {
    taken_.insert(removed);
    in_place_of_[entry] = removed;
    doc.move_entry_before(table, entry, doc.entry(removed).next);
    return;
  }
}

bool FileLayout::sets_apart(Document& doc, TableId table, EntryId entry) {
  // The last line of the table, after a line that stands in a group of its own (a blank line
  // above it) and is not the table's first: the new line makes a group of its own too.
  EntryId previous = kNone;
  std::uint32_t lines = 0;
  bool found = false;
  bool last = true;
  for (EntryId id = doc.table(table).first; id != kNone; id = doc.entry(id).next) {
    if (id == entry) {
      found = true;
    } else if (doc.entry(id).state == EntryState::Live && is_line(doc, doc.entry(id))) {
      last = last && !found;
      previous = found ? previous : id;
      lines += found ? 0 : 1;
    }
  }
  last = last && found;
  const Entry* p = previous != kNone ? &doc.entry(previous) : nullptr;
  if (!last || lines < 2 || p == nullptr || !is_value(p->kind) || p->lead_begin == kNone ||
      !read_from_text(doc, *p) || !has_blank_line(doc.view(leaf_leading(doc, *p)))) {
    return false;
  }
  // Where several blank lines part the table from the header after it, the new group takes
  // one of them.
  const Table& t = doc.table(table);
  const std::uint32_t at = table == doc.root() ? 0 : t.position;
  if (at != kNone && at < doc.headers().size() &&
      (table == doc.root() || t.kind == TableKind::Header)) {
    const TableId next = doc.headers()[at];
    if (const Text line = doc.table(next).header_line(); line.present()) {
      const std::string_view text = doc.view(line);
      const std::size_t lf = text.find('\n');
      if (lf != std::string_view::npos &&
          text.substr(0, lf).find_first_not_of(" \t\r") == std::string_view::npos &&
          has_blank_line(text.substr(lf + 1))) {
        doc.tables_[next].header_line() = doc.intern(std::string(text.substr(lf + 1)));
      }
    }
  }
  return true;
}

void FileLayout::style_line(Document& doc, TableId table, EntryId entry) {
  const std::string spelled = spelling(doc, table, entry);
  // The indentation and the blanks before "=" of most of the table's lines, else the file's.
  Votes<std::string> indents;
  Votes<std::string> befores;
  for_each_read_entry(doc, table, [&](EntryId id) {
    const Entry& e = doc.entry(id);
    if (id != entry && e.lead_begin != kNone && is_value(e.kind)) {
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
  const std::string apart = sets_apart(doc, table, entry) ? std::string(doc.line_break()) : "";
  if (apart.empty() && indent.empty() && before == " " && spelled == plain) {
    return;  // the texts of a key the program makes
  }
  // One text, as a line of the table spells it, so that the scans of the key's decoration stop
  // where they would there.
  const Text text = doc.intern(apart + indent + spelled + before + "=");
  Entry& e = doc.entries_[entry];
  e.lead_begin = text.begin;
  e.key_begin = text.begin + static_cast<std::uint32_t>(apart.size() + indent.size());
  e.key_form = form_of(spelled);
}

void FileLayout::style_table_key(Document& doc, TableId table, EntryId entry) {
  std::string plain;
  std::string scratch;
  spell_key(doc.decoded_key(doc.entry(entry), scratch), plain);
  const std::string spelled = spelling(doc, table, entry, doc.entry(entry).kind == Kind::Table);
  if (spelled == plain) {
    return;
  }
  // A key of a key path, between texts that no scan of its decoration reads as blanks or dots.
  const Text text = doc.intern("\n" + spelled + "]");
  Entry& e = doc.entries_[entry];
  e.key_begin = text.begin + 1;
  e.key_form = form_of(spelled);
}

bool FileLayout::restore_line(Document& doc, TableId table, EntryId entry) {
  // A key that an edit removed and sets again comes back where it stood, spelled and spaced as
  // it was, under the comment lines it took with it.
  std::string scratch;
  const std::string key(doc.decoded_key(doc.entry(entry), scratch));
  EntryId removed = kNone;
  for (EntryId id = doc.table(table).first; id != kNone; id = doc.entry(id).next) {
    const Entry& e = doc.entry(id);
    if (e.state == EntryState::Removed && e.lead_begin != kNone && is_value(e.kind) &&
        read_from_text(doc, e) && taken_.count(id) == 0 && doc.decoded_key(e, scratch) == key) {
      removed = id;
    }
  }
  if (removed == kNone) {
    return false;
  }
  taken_.insert(removed);
  doc.move_entry_before(table, entry, doc.entry(removed).next);
  const Entry& r = doc.entry(removed);
  Entry& e = doc.entries_[entry];
  // What the removal left where it stood is written there still: the new line's leading text
  // begins after it.
  e.lead_begin = (r.flags & kLeftText) != 0 ? doc.left_text(removed).end : r.lead_begin;
  e.key_begin = r.key_begin;
  e.key_form = r.key_form;
  restored_[entry] = removed;
  return true;
}

EntryId FileLayout::value_to_put(Document& doc, TableId table, EntryId entry, EntryId from) {
  const Entry& e = doc.entry(entry);
  const Entry& f = doc.entry(from);
  if (f.value_begin == kNone) {
    return from;
  }
  const ValueTexts texts = value_texts(doc, f);
  const std::string_view leading = doc.view(texts.leading);
  const std::string_view trailing = doc.view(texts.trailing);
  std::string new_leading(leading);
  std::string new_trailing(trailing);
  const bool comment = trailing.find('#') != std::string_view::npos;
  const auto restored = restored_.find(entry);
  const Entry& was = restored != restored_.end() ? doc.entry(restored->second) : e;
  if ((was.state == EntryState::Live || restored != restored_.end()) && is_value(was.kind) &&
      was.value_begin != kNone) {
    // A value set anew keeps the blanks after "=" and the comment of the one it replaces,
    // where the literal brings none of its own; so does a line removed and set again.
    const ValueTexts old = value_texts(doc, was);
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
    for_each_read_entry(doc, table, [&](EntryId id) {
      const Entry& line = doc.entry(id);
      if (line.lead_begin != kNone && is_value(line.kind) && line.value_begin != kNone) {
        afters.add(std::string(doc.view(value_texts(doc, line).leading)));
      }
    });
    new_leading = afters.winner(conventions_.spacing(doc).after_equals);
    if (const Alignment aligned = Conventions::alignment(doc, table); aligned.value != kNone) {
      std::string scratch;
      const std::string spelled = spelling(doc, table, entry);
      const Text key_trailing = leaf_trailing(doc, e);
      const std::uint32_t before = aligned.equals != kNone ? aligned.equals
                                   : e.lead_begin != kNone
                                       ? text_width(doc.view({e.lead_begin, key_trailing.end}))
                                       : text_width(spelled) + 1;
      const std::uint32_t at = before + 1;
      new_leading = std::string(at < aligned.value ? aligned.value - at : 1, ' ');
    }
  }
  std::string source(doc.view(texts.source));
  if (f.kind == Kind::Array) {
    relay_array(doc, table, entry, new_leading, source);
  }
  if (new_leading == leading && new_trailing == trailing && source == doc.view(texts.source)) {
    return from;
  }
  return doc.parse_value_text(new_leading, doc.with_line_breaks(source) + new_trailing);
}

ArrayLayout FileLayout::lines_layout(const Document& doc, TableId table) {
  // As the table's arrays over several lines stand, else the file's.
  ArrayLayout layout = conventions_.arrays(doc);
  Votes<std::string> indents;
  Votes<bool> commas;
  for_each_read_entry(doc, table, [&](EntryId id) {
    const Entry& line = doc.entry(id);
    if (line.kind != Kind::Array || line.lead_begin == kNone || line.value_begin == kNone) {
      return;
    }
    const std::optional<ArrayLayout> its = Conventions::layout_of(
        doc.view(value_texts(doc, line).source), last_line(doc.view(leaf_leading(doc, line))));
    if (its.has_value() && its->form != ArrayForm::OneLine) {
      indents.add(its->indent);
      commas.add(its->trailing_comma);
    }
  });
  layout.indent = indents.winner(layout.indent);
  layout.trailing_comma = commas.winner(layout.trailing_comma);
  layout.form = ArrayForm::OneALine;
  return layout;
}

void FileLayout::opened_array(ListId list, TableId table, EntryId entry) {
  array_entries_[list] = {table, entry};
}

void FileLayout::remove_element(Document& doc, ListId list, std::uint32_t i) {
  removed_elements_[list] = {i, doc.element(doc.element_at(list, i))};
  Layout::remove_element(doc, list, i);
}

void FileLayout::inserted_element(Document& doc, ListId list, std::uint32_t i) {
  // An element removed and one put where it stood, by the same patch, is a replacement: the
  // new one stands under the comment lines of the old one, and as the only element of a list
  // the removal emptied, takes its comma.
  if (const auto removed = removed_elements_.find(list); removed != removed_elements_.end()) {
    const auto [at, old] = removed->second;
    removed_elements_.erase(removed);
    Element& made = doc.elements_[doc.element_at(list, i)];
    if (at == i && doc.view(old.lead).find('#') != std::string_view::npos &&
        doc.view(made.lead).find('#') == std::string_view::npos &&
        doc.view(made.lead).find('\n') != std::string_view::npos) {
      made.lead = old.lead;
    }
    if (doc.element_lists_[list].count == 1 && (old.flags & kComma) != 0 &&
        doc.view(made.lead).find('\n') != std::string_view::npos) {
      made.flags |= kComma;
    }
  }
  const auto found = array_entries_.find(list);
  const std::size_t longest = conventions_.longest_one_line_array(doc);
  if (found == array_entries_.end() || longest == 0) {
    return;
  }
  const auto [table, entry] = found->second;
  const Entry& e = doc.entry(entry);
  ElementList& l = doc.element_lists_[list];
  const auto broken = [&](Text t) { return doc.view(t).find('\n') != std::string_view::npos; };
  if (broken(l.opening) || broken(l.closing) || e.lead_begin == kNone) {
    return;
  }
  // The width of the line the array stands on, were it written on one line.
  const Text leading = leaf_leading(doc, e);
  const std::string indent(last_line(doc.view(leading)));
  std::uint32_t width = text_width(indent) +
                        text_width(doc.view({leading.end, leaf_trailing(doc, e).end})) + 1 +
                        text_width(doc.view(value_texts(doc, e).leading)) + 2 +
                        text_width(doc.view(l.opening)) + text_width(doc.view(l.closing));
  bool one_line = true;
  doc.for_each_element(list, [&](ElementId id) {
    const Element& el = doc.element(id);
    one_line = one_line && !broken(el.lead) && !broken(el.after);
    width += text_width(doc.view(el.lead)) + text_width(doc.view(el.source)) +
             text_width(doc.view(el.before_comma)) + ((el.flags & kComma) != 0 ? 1 : 0) +
             text_width(doc.view(el.after));
  });
  // An append that makes a line longer than any the file gives an array on one line breaks the
  // array over lines, one element a line, as the file writes its arrays over several lines.
  if (!one_line || width <= longest) {
    return;
  }
  const ArrayLayout layout = lines_layout(doc, table);
  std::string lead(doc.line_break());
  lead += indent;
  lead += layout.indent;
  const Text element_lead = doc.intern(lead);
  const std::uint32_t count = l.count;
  for (std::uint32_t k = 0; k < count; ++k) {
    Element& el = doc.elements_[doc.element_at(list, k)];
    el.lead = element_lead;
    el.before_comma = {el.source.end, el.source.end};
    el.after = {el.source.end, el.source.end};
    if (k + 1 < count || layout.trailing_comma) {
      el.flags |= kComma;
    } else {
      el.flags &= static_cast<std::uint8_t>(~kComma);
    }
  }
  ElementList& relaid = doc.element_lists_[list];
  relaid.opening = {relaid.opening.begin, relaid.opening.begin};
  relaid.closing = doc.intern(std::string(doc.line_break()) + indent);
}

void FileLayout::replaced_element(Document& doc, ListId list, std::uint32_t i, const Element& old) {
  // The comment after the element keeps its column where the new value is shorter or longer.
  Element& e = doc.elements_[doc.element_at(list, i)];
  if (!e.after.present() || !old.source.present()) {
    return;
  }
  const std::string after(doc.view(e.after));
  const std::size_t hash = after.find('#');
  if (hash == std::string::npos || after.find_first_not_of(" \t") != hash) {
    return;
  }
  const auto old_width = static_cast<std::int64_t>(text_width(doc.view(old.source)));
  const auto new_width = static_cast<std::int64_t>(text_width(doc.view(e.source)));
  const std::int64_t blanks =
      std::max<std::int64_t>(1, static_cast<std::int64_t>(hash) + old_width - new_width);
  if (blanks != static_cast<std::int64_t>(hash)) {
    e.after = doc.intern(std::string(static_cast<std::size_t>(blanks), ' ') + after.substr(hash));
  }
}

void FileLayout::relay_array(Document& doc, TableId table, EntryId entry, std::string_view leading,
                             std::string& source) {
  if (source.find('\n') != std::string::npos) {
    return;  // laid out over lines by the edit itself
  }
  const Entry& e = doc.entry(entry);
  // The line the value stands on: its indentation, and its text up to the value.
  std::string indent;
  std::uint32_t width = 0;
  if (e.lead_begin != kNone) {
    const Text leading_text = leaf_leading(doc, e);
    indent = last_line(doc.view(leading_text));
    width =
        text_width(indent) + text_width(doc.view({leading_text.end, leaf_trailing(doc, e).end}));
  } else {
    width = text_width(spelling(doc, table, entry)) + 1;
  }
  width += 1 + text_width(leading) + text_width(source);
  // A set in place of an array that stands one element a line keeps that layout, and so does
  // a new array on the line of one that the same patch removed (a key renamed); a new array
  // longer than any that the file writes on one line goes one element a line, as the file
  // writes its arrays over several lines.
  std::optional<ArrayLayout> layout;
  const auto replaced = in_place_of_.find(entry);
  const Entry& was = e.state == EntryState::Live || replaced == in_place_of_.end()
                         ? e
                         : doc.entry(replaced->second);
  if ((e.state == EntryState::Live || &was != &e) && was.kind == Kind::Array &&
      was.value_begin != kNone) {
    const std::optional<ArrayLayout> old =
        Conventions::layout_of(doc.view(value_texts(doc, was).source), indent);
    if (old.has_value() && old->form == ArrayForm::OneALine) {
      layout = old;
    }
  } else if (const std::size_t longest = conventions_.longest_one_line_array(doc);
             longest > 0 && width > longest) {
    layout = lines_layout(doc, table);
  }
  if (!layout.has_value()) {
    return;
  }
  // The elements of the one-line source, each on a line of its own.
  std::vector<std::string_view> elements;
  const std::string_view text = source;
  std::size_t at = scan::blanks(text, 1);
  while (at < text.size() && text[at] != ']') {
    const std::size_t end = scan::value(text, at);
    elements.push_back(text.substr(at, end - at));
    at = scan::blanks(text, end);
    if (at < text.size() && text[at] == ',') {
      at = scan::blanks(text, at + 1);
    }
  }
  if (elements.empty()) {
    return;
  }
  std::string laid = "[";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    laid += '\n';
    laid += indent;
    laid += layout->indent;
    laid += elements[i];
    if (i + 1 < elements.size() || layout->trailing_comma) {
      laid += ',';
    }
  }
  laid += '\n';
  laid += indent;
  laid += ']';
  source = std::move(laid);
}

}  // namespace corvel::document
