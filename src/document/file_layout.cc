#include "document/file_layout.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/chars.h"
#include "document/scan.h"
#include "document/spelling.h"
#include "support/limits.h"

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
  return is_value(e.kind) ||
         (e.kind == Kind::Table && doc.table(e.ref.table()).kind == TableKind::Dotted);
}

// The last entry of table `table` that held a table with a header and that an edit removed.
EntryId removed_table(const Document& doc, TableId table) {
  EntryId found = kNone;
  for (EntryId id = doc.table(table).first; id != kNone; id = doc.entry(id).next) {
    const Entry& e = doc.entry(id);
    if (e.state == EntryState::Removed && e.kind == Kind::Table &&
        doc.table(e.ref.table()).position != kNone) {
      found = id;
    }
  }
  return found;
}

// The entry removed from table `parent` under the key of entry `entry`, when it held a value.
EntryId removed_value(const Document& doc, TableId parent, EntryId entry) {
  std::string scratch;
  const std::string key(doc.decoded_key(doc.entry(entry), scratch));
  for (EntryId id = doc.table(parent).first; id != kNone; id = doc.entry(id).next) {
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
// (`pytest-mock` and `pytest-xdist` for `pytest-randomly`), where two at least stand together:
// where their order puts it when they stand sorted, else after the last of them; npos where
// it has no such family.
std::size_t in_family(const std::vector<std::pair<std::string, EntryId>>& lines,
                      std::string_view key) {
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
  if (members < 2 || last - first + 1 != members) {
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
  const SplitText lead = split_at_line_break(doc, leaf_leading(doc, n));
  const std::string key_trailing(doc.view(leaf_trailing(doc, n)));
  const std::string value_leading(n.value_begin != kNone ? doc.view(value_texts(doc, n).leading)
                                                         : " ");
  const std::string before(doc.view(lead.rest));
  const Text text = doc.intern(before + spelled + key_trailing + "=" + value_leading);
  Entry& e = doc.entries_[entry];
  e.lead_begin = text.begin;
  e.key_begin = text.begin + static_cast<std::uint32_t>(before.size());
  e.key_form = form_of(spelled);
  // Until a value is put, the value text is the blanks it will take after "=".
  e.value_begin = text.end - static_cast<std::uint32_t>(value_leading.size());
  e.value_end = text.end;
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
  // Beside its nearest relatives: after the keys that begin as it does up to a "." (`ui.text`
  // for `ui.text.focus`), else among the keys of its family.
  std::size_t beside = after_relatives(lines, key);
  if (beside == std::string_view::npos) {
    beside = in_family(lines, key);
  }
  if (beside != std::string_view::npos) {
    if (beside < lines.size()) {
      doc.move_entry_before(table, entry, lines[beside].second);
    }
    return;
  }
  // Where the keys the file wrote stand sorted, where the order puts it: between the two it
  // falls between.
  std::vector<std::string> keys;
  for (const auto& line : lines) {
    if (read_from_text(doc, doc.entry(line.second))) {
      keys.push_back(line.first);
    }
  }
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
          for (TableId m = doc.table_list(e.ref.table_list()).first; m != kNone;
               m = doc.table(m).next_member) {
            parents_[m] = at;
            todo.emplace_back(m, depth + 1);
          }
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
  // A set in place of an array that stands one element a line keeps that layout; a new array
  // longer than any that the file writes on one line goes one element a line, as the file
  // writes its arrays over several lines.
  std::optional<ArrayLayout> layout;
  if (e.state == EntryState::Live && e.kind == Kind::Array && e.value_begin != kNone) {
    const std::optional<ArrayLayout> old =
        Conventions::layout_of(doc.view(value_texts(doc, e).source), indent);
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

namespace {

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

}  // namespace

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

namespace {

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
      for (TableId m = doc.table_list(e.ref.table_list()).first; m != kNone && !found;
           m = doc.table(m).next_member) {
        found = beneath(doc, m, inner);
      }
    }
  });
  return found;
}

}  // namespace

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
  if (const EntryId replaced = removed_table(doc, parent); replaced != kNone) {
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
  if (read.size() >= 3 && std::is_sorted(read.begin(), read.end())) {
    for (const auto& sibling : siblings) {
      if (key < sibling.first) {
        doc.move_entry_before(parent, entry, sibling.second);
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
      for (TableId m = doc.table_list(r.ref.table_list()).first; m != kNone;
           m = doc.table(m).next_member) {
        const std::uint32_t at = last_place_beneath(doc, m);
        last = last == kNone || (at != kNone && at > last) ? at : last;
      }
    }
    if (last != kNone) {
      doc.tables_[table].set_place(last | 1);
      return;
    }
  }
  // Else after its last sibling and everything beneath it, wherever those stand.
  by_default_.insert(table);
  if (const std::uint32_t last = last_place_beneath(doc, parent); last != kNone) {
    doc.tables_[table].set_place(last);
  }
}

}  // namespace corvel::document
