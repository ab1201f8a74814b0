/*
 * Reads a document's layout conventions by counting what its text does. One recursive pass from
 * the root, through tally_table, tally_section and tally_line, skips empty entries and those that
 * edits made. Each thing it sees is added to the Votes of a Tally. survey then turns the tallies
 * into the Conventions fields once, guarded by surveyed_, and every file-wide getter calls it
 * first. The per-table queries count that one table's entries again at each call, and line_break
 * reads the line ends on its own, also once.
 */
#include "document/conventions.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "document/chars.h"
#include "document/layout_text.h"
#include "document/scan.h"

namespace corvel::document {
namespace {

// An empty key gives false, because it cannot be written bare.
bool bare_would_do(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return chars::is_bare_key(static_cast<unsigned char>(c));
  });
}

// The tallies of one pass over a document.
struct Tally {
  Votes<std::string> before_equals, after_equals, inside_braces, before_comment;
  Votes<std::string> array_indent, array_inside, array_after_comma;
  Votes<bool> trailing_comma;
  Votes<ArrayForm> several_lines;  // the forms of arrays over several lines
  std::size_t one_line_arrays = 0, multi_line_arrays = 0;
  std::size_t longest_one_line_array = 0;
  std::map<std::uint32_t, Votes<std::uint8_t>> blank_lines_by_depth;
  Votes<std::uint8_t> blank_lines, between_members;
  std::map<std::uint32_t, Votes<std::string>> indent_by_depth;
  std::size_t bare = 0, needless_quotes = 0;
  Votes<char> quote;
  Votes<SubTableForm> sub_tables;
};

// The blanks just inside the braces of an inline table's source, when it has entries.
void tally_inline(std::string_view source, Tally& tally) {
  // Counts only when an entry follows the blanks after "{". A "}" (empty table), a line break or a
  // comment adds nothing. For "{ a = 1 }" inside is 2, and " " is recorded.
  const std::size_t inside = scan::blanks(source, 1);
  if (inside < source.size() && source[inside] != '}' && source[inside] != '\n' &&
      source[inside] != '\r' && source[inside] != '#') {
    tally.inside_braces.add(std::string(source.substr(1, inside - 1)));
  }
}

void tally_line(const Document& doc, const Entry& e, std::uint32_t depth, Tally& tally) {
  const Text leading = leaf_leading(doc, e);
  // Only the last line of the leading text is the indentation, so blank lines and comments above
  // the key do not count.
  const std::string_view indent = last_line(doc.view(leading));
  tally.indent_by_depth[depth].add(std::string(indent));
  if (e.key_form == KeyForm::Bare) {
    ++tally.bare;
  } else if (e.key_form != KeyForm::Made) {
    // The first byte of a quoted key's source is its quote character.
    const char quote = doc.view(key_source(doc, e)).front();
    tally.quote.add(quote);
    std::string scratch;
    if (bare_would_do(doc.decoded_key(e, scratch))) {
      ++tally.needless_quotes;
    }
  }
  // An entry with no value text votes only on indentation and key quoting.
  if (e.value_begin == kNone) {
    return;
  }
  tally.before_equals.add(std::string(doc.view(leaf_trailing(doc, e))));
  const ValueTexts texts = value_texts(doc, e);
  tally.after_equals.add(std::string(doc.view(texts.leading)));
  const std::string_view trailing = doc.view(texts.trailing);
  if (const std::size_t hash = trailing.find('#'); hash != std::string_view::npos) {
    tally.before_comment.add(std::string(trailing.substr(0, hash)));
  }
  const std::string_view source = doc.view(texts.source);
  if (e.kind == Kind::Array) {
    // The line's indentation is passed as the base, so an element's indent is counted relative to
    // the line the array begins on.
    const std::optional<ArrayLayout> layout = Conventions::layout_of(source, indent);
    if (source.find('\n') == std::string_view::npos) {
      ++tally.one_line_arrays;
      // The line from its indentation to the end of its value, comment left out, counted by
      // its pieces: an edit before may have given the value a text of its own, apart from the
      // key's.
      const Text before_equals = leaf_trailing(doc, e);
      // The line's width is its indent, the key up to the blanks before "=", those blanks, 1 for
      // "=", the blanks after it, and the value. For key "a" unindented as `a = [1, 2]` this is
      // 0+1+1+1+1+6 = 10.
      const std::size_t line =
          text_width(indent) +
          text_width(doc.view({spelled_path(doc, e).begin, before_equals.begin})) +
          text_width(doc.view(before_equals)) + 1 + text_width(doc.view(texts.leading)) +
          text_width(source);
      tally.longest_one_line_array = std::max<std::size_t>(tally.longest_one_line_array, line);
    } else {
      ++tally.multi_line_arrays;
    }
    // An array that tells no layout, with no elements or one element on one line, still counts in
    // the line tallies above.
    if (layout.has_value()) {
      if (layout->form == ArrayForm::OneLine) {
        tally.array_inside.add(layout->inside);
        tally.array_after_comma.add(layout->after_comma);
      } else {
        tally.several_lines.add(layout->form);
        tally.trailing_comma.add(layout->trailing_comma);
        tally.array_indent.add(layout->indent);
      }
    }
  } else if (e.kind == Kind::InlineTable) {
    tally_inline(source, tally);
  }
}

// Declared ahead because tally_table and tally_section call each other.
void tally_table(const Document& doc, TableId table, std::uint32_t depth, bool root, Tally& tally);

// A table with a header line of its own, and what stands below it.
void tally_section(const Document& doc, const Entry& e, TableId table, std::uint32_t depth,
                   bool later_member, Tally& tally) {
  const Table& t = doc.table(table);
  // The key count defaults to one more than the parent's depth. Where the entry has lead text, the
  // keys spelled in its path are used instead.
  std::uint32_t keys = depth + 1;
  if (t.header_line().present()) {
    if (e.lead_begin != kNone) {
      keys = spelled_path(doc, e).keys;
    }
    const std::uint8_t blank = blank_lines_in(doc.view(t.header_line()));
    if (t.position != 1) {
      tally.blank_lines_by_depth[keys].add(blank);
      tally.blank_lines.add(blank);
    }
    // Members of an array of tables after the first also vote on the blanks between members.
    if (later_member) {
      tally.between_members.add(blank);
    }
  }
  tally_table(doc, table, keys, false, tally);
}

void tally_table(const Document& doc, TableId table, std::uint32_t depth, bool root, Tally& tally) {
  // The file's conventions are those of the text as read: what the edits removed counts too,
  // so that a table moved by removing it and setting its keys elsewhere keeps its style.
  for (EntryId id = doc.table(table).first; id != kNone; id = doc.entry(id).next) {
    const Entry& e = doc.entry(id);
    if (e.state == EntryState::Empty || !read_from_text(doc, e)) {
      continue;
    }
    if (e.kind == Kind::Table) {
      const Table& sub = doc.table(e.ref.table());
      if (sub.kind == TableKind::Dotted) {
        // Sub-tables of the root do not vote on the sub-table form.
        if (!root) {
          tally.sub_tables.add(SubTableForm::Dotted);
        }
        // Its lines are lines of this table; its own sub-tables are those of a table other
        // than the root.
        tally_table(doc, e.ref.table(), depth, false, tally);
      } else {
        if (!root) {
          tally.sub_tables.add(SubTableForm::Header);
        }
        tally_section(doc, e, e.ref.table(), depth, false, tally);
      }
    } else if (e.kind == Kind::ArrayOfTables) {
      bool later = false;
      // `later` is false only for the first member.
      doc.for_each_member(e.ref.table_list(), [&](TableId m) {
        tally_section(doc, e, m, depth, later, tally);
        later = true;
      });
    } else if (e.lead_begin != kNone) {
      tally_line(doc, e, depth, tally);
    }
  }
}

}  // namespace

// Counts every byte except UTF-8 continuation bytes (10xxxxxx): "é", two bytes, has width 1.
std::uint32_t text_width(std::string_view text) {
  std::uint32_t width = 0;
  for (char c : text) {
    width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  }
  return width;
}

void Conventions::survey(const Document& doc) {
  if (surveyed_) {
    return;
  }
  surveyed_ = true;
  Tally tally;
  tally_table(doc, doc.root(), 0, true, tally);
  spacing_.before_equals = tally.before_equals.winner(" ");
  spacing_.after_equals = tally.after_equals.winner(" ");
  spacing_.inside_braces = tally.inside_braces.winner(" ");
  spacing_.before_comment = tally.before_comment.winner(" ");
  arrays_.form = tally.several_lines.winner(ArrayForm::OneALine);
  arrays_.trailing_comma = tally.trailing_comma.winner(false);
  arrays_.indent = tally.array_indent.winner(std::string(kIndentStep));
  arrays_.inside = tally.array_inside.winner("");
  arrays_.after_comma = tally.array_after_comma.winner(" ");
  // Multi-line arrays must outnumber one-line ones for their form to win, so a tie of 2 and 2
  // gives OneLine.
  array_form_ = tally.multi_line_arrays > tally.one_line_arrays ? arrays_.form : ArrayForm::OneLine;
  // A person breaks a long line of an array where the file breaks none as long, and keeps one
  // shorter than the usual 80 columns.
  longest_one_line_array_ =
      tally.multi_line_arrays == 0 ? 0 : std::max<std::size_t>(80, tally.longest_one_line_array);
  // One header tells no habit: two at least, the majority of them.
  const auto habit = [](const Votes<std::uint8_t>& votes, std::uint8_t otherwise) {
    // For example, one header with 2 blank lines gives the fallback, not 2.
    const std::uint8_t winner = votes.winner(otherwise);
    return votes.count(winner) >= 2 ? winner : otherwise;
  };
  blank_lines_ = habit(tally.blank_lines, 1);
  for (const auto& [depth, votes] : tally.blank_lines_by_depth) {
    // A depth's own habit falls back to the file-wide habit, not to 1.
    blank_lines_by_depth_[depth] = habit(votes, blank_lines_);
  }
  blank_lines_between_members_ = habit(tally.between_members, blank_lines_);
  for (const auto& [depth, votes] : tally.indent_by_depth) {
    indent_by_depth_[depth] = votes.winner("");
  }
  // Needless quotes must outnumber bare keys, so a tie leaves keys bare.
  quoting_.always = tally.needless_quotes > tally.bare;
  quoting_.quote = tally.quote.winner('"');
  sub_tables_ = tally.sub_tables.winner(SubTableForm::Header);
}

std::string_view Conventions::line_break(const Document& doc) {
  if (!line_break_read_) {
    line_break_read_ = true;
    // Without any "\r" the default "\n" stands without a count. CRLF must outnumber bare LF, so
    // ties keep "\n".
    if (doc.has_cr()) {
      const std::string_view text = doc.input();
      std::size_t lf = 0;
      std::size_t crlf = 0;
      for (std::size_t at = text.find('\n'); at != std::string_view::npos;
           at = text.find('\n', at + 1)) {
        ++(at > 0 && text[at - 1] == '\r' ? crlf : lf);
      }
      if (crlf > lf) {
        line_break_ = "\r\n";
      }
    }
  }
  return line_break_;
}

const Spacing& Conventions::spacing(const Document& doc) {
  survey(doc);
  return spacing_;
}

const ArrayLayout& Conventions::arrays(const Document& doc) {
  survey(doc);
  return arrays_;
}

ArrayForm Conventions::array_form(const Document& doc) {
  survey(doc);
  return array_form_;
}

std::size_t Conventions::longest_one_line_array(const Document& doc) {
  survey(doc);
  return longest_one_line_array_;
}

std::uint8_t Conventions::blank_lines_before_header(const Document& doc, std::uint32_t depth) {
  survey(doc);
  const auto found = blank_lines_by_depth_.find(depth);
  // A depth with no headers seen falls back to the file-wide count.
  return found == blank_lines_by_depth_.end() ? blank_lines_ : found->second;
}

std::uint8_t Conventions::blank_lines_between_members(const Document& doc) {
  survey(doc);
  return blank_lines_between_members_;
}

std::string Conventions::entry_indent(const Document& doc, std::uint32_t depth) {
  survey(doc);
  const auto found = indent_by_depth_.find(depth);
  return found == indent_by_depth_.end() ? std::string() : found->second;
}

KeyQuoting Conventions::quoting(const Document& doc) {
  survey(doc);
  return quoting_;
}

SubTableForm Conventions::sub_tables(const Document& doc) {
  survey(doc);
  return sub_tables_;
}

KeyQuoting Conventions::quoting(const Document& doc, TableId table) {
  std::size_t bare = 0;
  std::size_t needless = 0;
  Votes<char> quote;
  std::string scratch;
  // Made keys count as neither bare nor quoted.
  for_each_read_entry(doc, table, [&](EntryId id) {
    const Entry& e = doc.entry(id);
    if (e.key_form == KeyForm::Bare) {
      ++bare;
    } else if (e.key_form != KeyForm::Made) {
      quote.add(doc.view(key_source(doc, e)).front());
      needless += bare_would_do(doc.decoded_key(e, scratch)) ? 1 : 0;
    }
  });
  const KeyQuoting file = quoting(doc);
  // A table with no keys read from the text takes the file's quoting. Otherwise a table without
  // quoted keys takes the file's quote character.
  if (bare == 0 && quote.empty()) {
    return file;
  }
  return {needless > bare, quote.winner(file.quote)};
}

bool Conventions::sorted_enough(const std::vector<std::string>& keys) {
  // Two keys may stand in order by chance; three rarely do. A few keys out of order (the
  // `python` that comes first, a key added last by hand) leave the table sorted for a person.
  if (keys.size() < 3) {
    return false;
  }
  std::size_t ascending = 0;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    ascending += keys[i] < keys[i + 1] ? 1 : 0;
  }
  // At least 80% of adjacent pairs must be strictly ascending. For 6 keys, 5 pairs, 4 ascending
  // pairs give 40 ≥ 40, so the keys count as sorted, and equal neighbours do not count as
  // ascending.
  return ascending * 10 >= (keys.size() - 1) * 8;
}

bool Conventions::keys_sorted(const Document& doc, TableId table) {
  // The lines of the table's body: its values and dotted keys, in order.
  std::vector<std::string> keys;
  std::string scratch;
  for_each_read_entry(doc, table, [&](EntryId id) {
    const Entry& e = doc.entry(id);
    if (is_value(e.kind) ||
        (e.kind == Kind::Table && doc.table(e.ref.table()).kind == TableKind::Dotted)) {
      keys.emplace_back(doc.decoded_key(e, scratch));
    }
  });
  return sorted_enough(keys);
}

bool Conventions::tables_sorted(const Document& doc, TableId table) {
  std::vector<std::string> keys;
  std::string scratch;
  for_each_read_entry(doc, table, [&](EntryId id) {
    const Entry& e = doc.entry(id);
    if ((e.kind == Kind::Table && doc.table(e.ref.table()).kind != TableKind::Dotted) ||
        e.kind == Kind::ArrayOfTables) {
      keys.emplace_back(doc.decoded_key(e, scratch));
    }
  });
  if (keys.size() < 3) {
    return false;
  }
  // Unlike the key lines, every pair must be in order, and equal neighbours are allowed.
  return std::is_sorted(keys.begin(), keys.end());
}

std::optional<SubTableForm> Conventions::sub_tables(const Document& doc, TableId table,
                                                    EntryId except) {
  // The sub-tables the edits made count too: a person writes a new one as the ones written
  // just before it.
  Votes<SubTableForm> forms;
  // for_each_entry counts entries that edits made as well, not only those read from the text.
  doc.for_each_entry(table, [&](EntryId id) {
    const Entry& e = doc.entry(id);
    if (id == except) {
      return;
    }
    if (e.kind == Kind::Table) {
      forms.add(doc.table(e.ref.table()).kind == TableKind::Dotted ? SubTableForm::Dotted
                                                                   : SubTableForm::Header);
    } else if (e.kind == Kind::ArrayOfTables) {
      forms.add(SubTableForm::Header);
    }
  });
  if (forms.empty()) {
    return std::nullopt;
  }
  return forms.winner(SubTableForm::Header);
}

Alignment Conventions::alignment(const Document& doc, TableId table) {
  Votes<std::uint32_t> equals;
  Votes<std::uint32_t> values;
  std::size_t lines = 0;
  bool padded_equals = false;
  bool padded_values = false;
  const auto tally = [&](const Entry& e) {
    if (e.lead_begin == kNone || e.value_begin == kNone) {
      return;
    }
    ++lines;
    const Text leading = leaf_leading(doc, e);
    const Text trailing = leaf_trailing(doc, e);
    // The key ends at the width of its line's indent plus the key's text. The "=" column adds the
    // blanks after the key, and the value column adds 1 for "=" and the blanks after it.
    const std::uint32_t key_end = text_width(last_line(doc.view(leading))) +
                                  text_width(doc.view({leading.end, trailing.begin}));
    const std::uint32_t blanks = text_width(doc.view(trailing));
    equals.add(key_end + blanks);
    padded_equals = padded_equals || blanks > 1;
    const std::string_view after = doc.view(value_texts(doc, e).leading);
    values.add(key_end + blanks + 1 + text_width(after));
    padded_values = padded_values || text_width(after) > 1;
  };
  for_each_read_entry(doc, table, [&](EntryId id) {
    const Entry& e = doc.entry(id);
    if (e.kind == Kind::Table && doc.table(e.ref.table()).kind == TableKind::Dotted) {
      // The lines of a dotted sub-table are lines of this table and count here.
      for_each_read_entry(doc, e.ref.table(), [&](EntryId inner) { tally(doc.entry(inner)); });
    } else if (is_value(e.kind)) {
      tally(e);
    }
  });
  // Aligned: three lines at least, most of them at one column, and some padded to reach it.
  Alignment found;
  if (lines < 3) {
    return found;
  }
  const auto column = [&](const Votes<std::uint32_t>& votes, bool padded) {
    const std::uint32_t at = votes.winner(kNone);
    // For 4 lines with 3 at one column, 3*4 = 12 ≥ 12, so the column holds. It holds only if some
    // line also has more than one blank there.
    return padded && votes.count(at) * 4 >= lines * 3 ? at : kNone;
  };
  found.equals = column(equals, padded_equals);
  found.value = column(values, padded_values);
  return found;
}

std::optional<ArrayLayout> Conventions::layout_of(std::string_view source, std::string_view base) {
  ArrayLayout layout;
  std::size_t elements = 0;
  std::size_t on_line = 0;  // elements on the current line
  bool several = false;
  bool broken = false;
  bool comma_last = false;
  // The scan starts past the "[". A comment is skipped to its line's end, and scan::value jumps
  // over each element.
  std::size_t i = 1;
  bool line_start = false;
  while (i < source.size()) {
    const char c = source[i];
    if (c == '\n') {
      broken = true;
      line_start = true;
      on_line = 0;
      ++i;
      continue;
    }
    if (c == '\r' || chars::is_blank(c)) {
      ++i;
      continue;
    }
    if (c == '#') {
      while (i < source.size() && source[i] != '\n') {
        ++i;
      }
      continue;
    }
    if (c == ']') {
      break;
    }
    if (c == ',') {
      comma_last = true;
      const std::size_t after = scan::blanks(source, i + 1);
      // Only the comma after the first element on an unbroken line sets after_comma.
      if (elements == 1 && !broken) {
        layout.after_comma = std::string(source.substr(i + 1, after - i - 1));
      }
      ++i;
      continue;
    }
    if (elements == 0 && !broken) {
      layout.inside = std::string(source.substr(1, i - 1));
    }
    if (line_start && elements == 0) {
      // line_start is set only after a "\n" has been seen, so this rfind finds the break before
      // the first element.
      const std::size_t begin = source.rfind('\n', i) + 1;
      std::string_view indent = source.substr(begin, i - begin);
      if (indent.starts_with(base)) {
        indent.remove_prefix(base.size());
      }
      layout.indent = std::string(indent);
    }
    line_start = false;
    ++elements;
    several = several || ++on_line > 1;
    comma_last = false;
    i = scan::value(source, i);
  }
  // One element on one line tells nothing of the blanks between elements.
  if (elements == 0 || (elements == 1 && !broken)) {
    return std::nullopt;
  }
  // "[1, 2]" gives OneLine with inside "" and after_comma " ". "[\n  1,\n  2,\n]" with base ""
  // gives OneALine, indent "  " and a trailing comma.
  layout.form = !broken   ? ArrayForm::OneLine
                : several ? ArrayForm::SeveralALine
                          : ArrayForm::OneALine;
  layout.trailing_comma = broken && comma_last;
  return layout;
}

}  // namespace corvel::document
