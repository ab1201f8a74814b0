#include "document/writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "document/layout.h"
#include "document/scan.h"

namespace corvel::document {
namespace {

// Appends to a string.
class StringSink final : public OutputSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void write(std::string_view bytes) override { out_ += bytes; }

 private:
  std::string& out_;
};

// Gives pieces of the document to a sink. Pieces that stand next to each other in the text
// space are gathered into one run, so that the unedited stretches of a file go out as a few
// large pieces rather than one small piece per key and value; small pieces are gathered in a
// buffer.
class Emitter {
 public:
  Emitter(const Document& doc, OutputSink& sink) : doc_(doc), sink_(sink) {}
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;
  ~Emitter() { finish(); }

  /// A leading or trailing text: written less its carriage returns (unless the document keeps
  /// its CR LF line breaks), or `fallback` if absent.
  void text(Text t, std::string_view fallback) {
    if (!t.present()) {
      literal(fallback);
      return;
    }
    if (holds_cr(t)) {
      end_run();
      for (char c : doc_.view(t)) {
        if (c != '\r') {
          buffer_ += c;
        }
      }
      return;
    }
    source(t);
  }

  /// A text of key paths, values and the texts around them: the carriage returns of its line
  /// breaks and comments are left out, while those inside strings are source and stay.
  void value_text(Text t) {
    if (!holds_cr(t)) {
      source(t);
      return;
    }
    end_run();
    const std::string_view bytes = doc_.view(t);
    std::size_t i = 0;
    while (i < bytes.size()) {
      const char c = bytes[i];
      if (c == '"' || c == '\'') {
        const std::size_t end = scan::value(bytes, i);
        buffer_.append(bytes, i, end - i);
        i = end;
      } else if (c == '#') {
        // A comment, which may hold quotes, runs to the line break.
        while (i < bytes.size() && bytes[i] != '\n') {
          if (bytes[i] != '\r') {
            buffer_ += bytes[i];
          }
          ++i;
        }
      } else {
        if (c != '\r') {
          buffer_ += c;
        }
        ++i;
      }
    }
  }

  /// A source text, written unchanged.
  void source(Text t) {
    if (t.begin == t.end) {
      return;
    }
    if (t.begin == run_end_ && same_buffer(run_begin_, t.end)) {
      run_end_ = t.end;
      return;
    }
    end_run();
    run_begin_ = t.begin;
    run_end_ = t.end;
  }

  /// Text of the program's own. It joins the run when the document has the same bytes next.
  [[gnu::always_inline]] void literal(std::string_view s) {
    if (s.empty()) {
      return;
    }
    if (run_begin_ != kNone && same_buffer(run_begin_, run_end_ + s.size())) {
      const auto size = static_cast<std::uint32_t>(s.size());
      if (doc_.view({run_end_, run_end_ + size}) == s) {
        run_end_ += size;
        return;
      }
    }
    end_run();
    buffer_ += s;
  }

  /// Hands everything gathered to the sink.
  void finish() {
    end_run();
    flush_buffer();
  }

 private:
  // Runs this long go to the sink as they are; shorter ones are copied into the buffer.
  static constexpr std::size_t kDirect = 4096;
  static constexpr std::size_t kBuffer = 64 * 1024;

  bool holds_cr(Text t) const {
    if (!doc_.has_cr() || keeps_cr_ || t.begin == t.end) {
      return false;
    }
    const std::string_view bytes = doc_.view(t);
    return std::memchr(bytes.data(), '\r', bytes.size()) != nullptr;
  }

  void end_run() {
    if (run_begin_ == kNone) {
      return;
    }
    const std::string_view run = doc_.view({run_begin_, run_end_});
    run_begin_ = run_end_ = kNone;
    if (run.size() >= kDirect) {
      flush_buffer();
      sink_.write(run);
      return;
    }
    buffer_ += run;
    if (buffer_.size() >= kBuffer) {
      flush_buffer();
    }
  }

  void flush_buffer() {
    if (!buffer_.empty()) {
      sink_.write(buffer_);
      buffer_.clear();
    }
  }

  // True when [begin, end) lies wholly in the input or wholly in the document's own bytes.
  bool same_buffer(std::uint32_t begin, std::size_t end) const {
    const std::size_t input = doc_.input().size();
    return begin < input ? end <= input : end <= doc_.own_end();
  }

  const Document& doc_;
  OutputSink& sink_;
  const bool keeps_cr_ = doc_.line_break() != "\n";
  std::string buffer_;
  std::uint32_t run_begin_ = kNone;
  std::uint32_t run_end_ = kNone;
};

// True for an entry holding a dotted-key table, whose values stand for it in its parent.
bool is_flattened(const Document& doc, const Entry& entry) {
  return (entry.kind == Kind::Table || entry.kind == Kind::InlineTable) &&
         doc.table(entry.ref.table()).kind == TableKind::Dotted;
}

// Calls f(chain) for each value of table `table`: its entries that hold values, with the
// entries of its dotted-key tables standing in for those tables. `chain` holds the entries
// from `table` down to the value. A removed line that left texts where it stood calls
// left(entry_id) there.
template <typename F, typename L>
void for_each_value(const Document& doc, TableId table, std::vector<EntryId>& chain, F& f,
                    L& left) {
  for (EntryId id = doc.table(table).first; id != kNone; id = doc.entry(id).next) {
    const Entry& entry = doc.entry(id);
    if (entry.state != EntryState::Live) {
      if ((entry.flags & kLeftText) != 0 && entry.state == EntryState::Removed) {
        left(id);
      }
      continue;
    }
    chain.push_back(id);
    if (is_flattened(doc, entry)) {
      for_each_value(doc, entry.ref.table(), chain, f, left);
    } else if (is_value(entry.kind)) {
      f(chain);
    }
    chain.pop_back();
  }
}

bool has_values(const Document& doc, TableId table) {
  bool found = false;
  doc.for_each_entry(table, [&](EntryId id) {
    const Entry& entry = doc.entry(id);
    found = found ||
            (is_flattened(doc, entry) ? has_values(doc, entry.ref.table()) : is_value(entry.kind));
  });
  return found;
}

class Writer {
 public:
  Writer(const Document& doc, OutputSink& sink) : doc_(doc), emit_(doc, sink) {}

  // A key read from the text is copied as a range of the text, which keeps a run of copied
  // bytes going; a key the program made is spelled anew.
  void spelling(const Entry& entry) {
    const Text source = key_source(doc_, entry);
    if (source.present()) {
      emit_.source(source);
    } else {
      emit_.literal(key_spelling(doc_, entry, scratch_));
    }
  }

  // The key path of the entries in `chain` (the last is the one the value is filed under),
  // with the defaults `before` and `after` for an absent leaf decoration.
  void key_path(const EntryId* chain, std::size_t count, std::string_view before,
                std::string_view after) {
    const Entry& last = doc_.entry(chain[count - 1]);
    if (last.lead_begin != kNone) {
      const SpelledPath spelled = spelled_path(doc_, last);
      emit_.text({last.lead_begin, spelled.begin}, before);
      if (spelled.keys == count) {
        // The very path that the file wrote for this entry.
        emit_.source({spelled.begin, key_source(doc_, last).end});
      } else {
        path_anew(chain, count);
      }
      emit_.text(leaf_trailing(doc_, last), after);
      return;
    }
    emit_.literal(before);
    path_anew(chain, count);
    emit_.literal(after);
  }

  // The keys of a path one by one, each by its own spelling and dot decoration.
  void path_anew(const EntryId* chain, std::size_t count) {
    spelling(doc_.entry(chain[0]));
    for (std::size_t i = 1; i < count; ++i) {
      emit_.text(dot_trailing(doc_, doc_.entry(chain[i - 1])), "");
      emit_.literal(".");
      const Entry& key = doc_.entry(chain[i]);
      emit_.text(dot_leading(doc_, key), "");
      spelling(key);
    }
  }

  // An entry's value with its own texts around it.
  void value(const Entry& entry) {
    if (is_scalar(entry.kind) || (entry.flags & kVerbatim) != 0) {
      emit_.value_text({entry.value_begin, entry.value_end});
      return;
    }
    if (entry.value_begin == kNone) {
      // An inline table made by dotted keys has no text of its own.
      structure(entry.kind, entry.ref);
      return;
    }
    const ValueTexts texts = value_texts(doc_, entry);
    emit_.text(texts.leading, "");
    structure(entry.kind, entry.ref);
    emit_.text(texts.trailing, "");
  }

  // A value without its own leading and trailing text.
  void value_source(const Entry& entry) {
    if (is_scalar(entry.kind) || (entry.flags & kVerbatim) != 0) {
      emit_.value_text(value_texts(doc_, entry).source);
    } else {
      structure(entry.kind, entry.ref);
    }
  }

  // True for an element whose texts stand one after another, as they were read, with no
  // carriage return to leave out: it goes out in one piece, which a long array that an edit
  // opened is mostly made of.
  bool as_read(const Element& e) const {
    if (doc_.has_cr() || !(is_scalar(e.kind) || (e.flags & kVerbatim) != 0) || !e.lead.present() ||
        !e.source.present() || !e.before_comma.present() || !e.after.present() ||
        e.lead.end != e.source.begin || e.source.end != e.before_comma.begin) {
      return false;
    }
    if ((e.flags & kComma) == 0) {
      return e.after.begin == e.before_comma.end;
    }
    return e.after.begin == e.before_comma.end + 1 && doc_.byte_at(e.before_comma.end) == ',';
  }

  // An array with its elements kept, or an inline table written anew.
  void structure(Kind kind, Ref ref) {
    if (kind == Kind::InlineTable) {
      inline_table(ref.table());
      return;
    }
    const ElementList& list = doc_.element_list(ref.list());
    emit_.literal("[");
    emit_.text(list.opening, "");
    doc_.for_each_element(ref.list(), [&](ElementId id) {
      const Element& element = doc_.element(id);
      if (as_read(element)) {
        emit_.source({element.lead.begin, element.after.end});
        return;
      }
      emit_.text(element.lead, "");
      if (is_scalar(element.kind) || (element.flags & kVerbatim) != 0) {
        emit_.value_text(element.source);
      } else {
        structure(element.kind, element.ref);
      }
      emit_.text(element.before_comma, "");
      if ((element.flags & kComma) != 0) {
        emit_.literal(",");
      }
      emit_.text(element.after, "");
    });
    emit_.text(list.closing, "");
    emit_.literal("]");
  }

  // An inline table from its entries: those of one dotted key together, at the place of the
  // first, each with its own texts (its leading text, its key path and value, and after its
  // comma what stood there up to the end of its line), and the separators written anew. The
  // closing text goes after the value it followed as read (no comma between them) when it
  // stays on the line, so { a.x = 1, b = 2, a.y = 3 } is written { a.x = 1, a.y = 3 , b = 2}.
  // Written in the order read, the table gives its text back. Rare (only an inline table that
  // holds dotted keys or was edited comes here), so compiled small: inlined into the hot lines
  // above, it cost every file the writer's quick paths.
  [[gnu::cold]] void inline_table(TableId table) {
    std::vector<std::vector<EntryId>> values;
    std::vector<EntryId> chain;
    auto gather = [&](const std::vector<EntryId>& path) { values.push_back(path); };
    auto nothing = [](EntryId) {};
    for_each_value(doc_, table, chain, gather, nothing);
    const Table& t = doc_.table(table);
    // A dotted-key table written on its own has no texts of its own. What follows its last
    // value is that of the table around it, when the value was that table's last.
    const bool own = t.kind != TableKind::Dotted;
    emit_.literal("{");
    if (values.empty()) {
      if (own) {
        const Text opening = doc_.inline_opening(table);
        emit_.text(opening, "");
        // A comment after "{" ends its line (TOML 1.1): with no entry left to begin the next
        // one, the "}" does.
        const std::string_view close = t.closing().present() ? doc_.view(t.closing()) : "";
        if (opening.present() && doc_.view(opening).find('#') != std::string_view::npos &&
            !(close.starts_with('\n') || close.starts_with("\r\n"))) {
          emit_.literal(doc_.line_break());
        }
        emit_.text(t.closing(), "");
      }
      emit_.literal("}");
      return;
    }
    const bool trailing_comma = own && (t.flags & kTrailingComma) != 0;
    Text closing = own ? t.closing() : Text{};
    // Whether the last value written ends with the text after its comma: for a dotted-key
    // table on its own, only where one of its values was the last of the table around it,
    // whose closing text it takes.
    bool last_after = own;
    if (!own) {
      for (const std::vector<EntryId>& path : values) {
        if (const Text after_last = text_after(doc_.entry(path.back())); after_last.present()) {
          last_after = true;
          closing = split_at_line_break(doc_, after_last).rest;
        }
      }
    }
    // For a dotted-key table written on its own, the text after its last value goes with that
    // value where it stands on its line.
    const bool tail =
        own ? (t.flags & kClosingWithLast) != 0
            : closing.present() && doc_.view(closing).find('\n') == std::string_view::npos;
    // A comment ends its line (TOML 1.1): where the entries are written in another order than
    // read, what comes after a comment that moved with its entry must begin a line of its own.
    bool in_comment = false;
    const auto own_text = [&](Text text) {
      emit_.text(text, "");
      in_comment = text.present() && doc_.view(text).find('#') != std::string_view::npos;
    };
    const auto end_comment = [&](Text next) {
      const std::string_view v = next.present() ? doc_.view(next) : std::string_view();
      if (in_comment && !(v.starts_with('\n') || v.starts_with("\r\n"))) {
        emit_.literal(doc_.line_break());
      }
      in_comment = false;
    };
    if (own) {
      own_text(doc_.inline_opening(table));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::vector<EntryId>& path = values[i];
      const Entry& e = doc_.entry(path.back());
      if (e.lead_begin == kNone) {
        end_comment({});
        key_path(path.data(), path.size(), " ", " ");
      } else {
        const Text lead = leaf_leading(doc_, e);
        end_comment(lead);
        emit_.text(lead, "");
        const SpelledPath spelled = spelled_path(doc_, e);
        if (spelled.keys == path.size()) {
          emit_.source({spelled.begin, key_source(doc_, e).end});
        } else {
          path_anew(path.data(), path.size());
        }
        emit_.text(leaf_trailing(doc_, e), " ");
      }
      emit_.literal("=");
      value(e);
      if (tail && e.value_begin != kNone && e.value_end == closing.begin) {
        emit_.text(closing, "");
        closing = Text{};
      }
      if (i + 1 < values.size() || trailing_comma) {
        emit_.literal(",");
      }
      if (i + 1 < values.size() || last_after) {
        own_text(doc_.inline_after(path.back()));
      }
    }
    end_comment(closing);
    emit_.text(closing, "");
    emit_.literal("}");
  }

  // What stood after the value text of `entry`, an entry of an inline table as read, up to
  // "}" when it was the table's last (no comma follows it): the blanks, line breaks and
  // comments there. Absent for any other entry, and for a value an edit gave. (A dotted-key
  // table is written on its own only for get, from a document as read.)
  Text text_after(const Entry& entry) const {
    if (entry.value_begin == kNone || entry.value_end >= doc_.input().size() ||
        doc_.byte_at(entry.value_end) == ',') {
      return {};
    }
    return {entry.value_end, entry.value_end + static_cast<std::uint32_t>(
                                                   scan::to_key(doc_.rest(entry.value_end), 0))};
  }

  // The lines of a table's values, as they stand below its header. Key paths are written from
  // `table`.
  void table_values(TableId table) {
    // Below a table that is not a dotted-key table, each line's own key path is the path from
    // the table, so a line the program has not changed goes out as the file had it.
    const bool own_lines = doc_.table(table).kind != TableKind::Dotted;
    const std::string_view input = doc_.input();
    std::vector<EntryId> chain;
    // Inlined into the walk, which runs it for every line of the file.
    auto line = [&](const std::vector<EntryId>& path) __attribute__((always_inline)) {
      const Entry& entry = doc_.entry(path.back());
      if (own_lines && entry.lead_begin != kNone && (entry.flags & kReplaced) == 0 &&
          (is_scalar(entry.kind) || (entry.flags & kVerbatim) != 0)) {
        if (!doc_.has_cr() && entry.value_end < input.size() && input[entry.value_end] == '\n') {
          // The line as read, with its line break.
          emit_.source({entry.lead_begin, entry.value_end + 1});
          return;
        }
        emit_.value_text({entry.lead_begin, entry.value_end});
      } else {
        if (entry.lead_begin == kNone) {
          lines_of_replaced_value(path);
        }
        key_path(path.data(), path.size(), "", " ");
        emit_.literal("=");
        if (entry.value_begin != kNone) {
          value(entry);
        }
      }
      emit_.literal(doc_.line_break());
    };
    auto left = [&](EntryId entry) { emit_.text(doc_.left_text(entry), ""); };
    for_each_value(doc_, table, chain, line, left);
    led_.clear();
  }

  // The comment lines above a value that an edit made a dotted-key table in place of (the
  // table's entry keeps the value's leaf decoration): written once, above its first line.
  void lines_of_replaced_value(const std::vector<EntryId>& path) {
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      const Entry& holder = doc_.entry(path[i]);
      if (holder.lead_begin != kNone &&
          std::find(led_.begin(), led_.end(), path[i]) == led_.end()) {
        led_.push_back(path[i]);
        emit_.text(leaf_leading(doc_, holder), "");
      }
    }
  }

  void document();

 private:
  // True when `text`, the source of table `table` with its header line and lines, is what the
  // writer writes for it: the table is unedited, written as read, and its lines end in LF.
  bool copyable(TableId table, Text text) const;
  // The text of table `table` as read, from its header line to the next table's; absent for
  // a table without one.
  Text source_text(TableId table) const;
  // Writes table `table`: a copy of its text where that gives the same bytes, else by
  // `lines`, then the sections a read for edits left out after it (which the copy holds).
  template <typename F>
  void write_table(TableId table, F&& lines) {
    const Text text = source_text(table);
    if (copyable(table, text)) {
      emit_.source(text);
      return;
    }
    lines();
    if (doc_.has_left_out()) {
      emit_.source(doc_.left_out_after(table == doc_.root() ? 0 : doc_.table(table).position));
    }
  }
  void trailing() { emit_.text(doc_.trailing(), ""); }

  // A table met on the walk over the document, with the entry that leads to it.
  using Visited = ListedTable;

  void visit(TableId table, std::uint32_t self) {
    doc_.for_each_entry(table, [&](EntryId id) {
      const Entry& entry = doc_.entry(id);
      if (entry.kind == Kind::Table) {
        const auto index = static_cast<std::uint32_t>(visited_.size());
        visited_.push_back({entry.ref.table(), id, self});
        visit(entry.ref.table(), index);
      } else if (entry.kind == Kind::ArrayOfTables) {
        doc_.for_each_member(entry.ref.table_list(), [&](TableId m) {
          const auto index = static_cast<std::uint32_t>(visited_.size());
          visited_.push_back({m, id, self, 0, true});
          visit(m, index);
        });
      }
    });
  }

  // A table's header line. A header read from the text is written as it stands, with the
  // blank lines and comments in front of it. Always inlined: it runs once a table, and the
  // compiler's own choice turned with the size of this file (a call cost a patch of the
  // deep-nested benchmark file 0.3 % more instructions).
  [[gnu::always_inline]] void header(const Table& t, const Visited* v, bool first_output) {
    if (t.header_line().present()) {
      emit_.text(t.header_line(), "");
      emit_.literal(doc_.line_break());
      return;
    }
    if (!first_output) {
      for (std::uint8_t i = 0; i < t.blank_lines; ++i) {
        emit_.literal(doc_.line_break());
      }
    }
    emit_.literal(v->member ? "[[" : "[");
    std::vector<EntryId> chain;
    for (const Visited* at = v; at->entry != kNone; at = &visited_[at->parent]) {
      chain.push_back(at->entry);
    }
    std::reverse(chain.begin(), chain.end());
    key_path(chain.data(), chain.size(), "", "");
    emit_.literal(v->member ? "]]" : "]");
    emit_.literal(doc_.line_break());
  }

  const Document& doc_;
  Emitter emit_;
  std::vector<Visited> visited_;
  std::string scratch_;
  std::vector<EntryId> led_;  // holders whose comment lines are written already
};

bool Writer::copyable(TableId table, Text text) const {
  const std::string_view input = doc_.input();
  return !doc_.has_cr() && !doc_.edited_off_headers() &&
         (doc_.table(table).flags & (kEdited | kRegrouped)) == 0 && text.present() &&
         text.end != kNone && text.begin <= text.end && text.end <= input.size() &&
         (text.begin == text.end || input[text.end - 1] == '\n');
}

Text Writer::source_text(TableId table) const {
  const PodVector<TableId>& headers = doc_.headers();
  // A table read from the text runs from where its header line begins to where the next
  // one's does; the root, from the start, less a byte order mark, which is not written.
  // (An edit may have given the next header line a text of the program's own: that table's
  // end is not known then.)
  const auto end = [&](std::size_t next) {
    if (next == headers.size()) {
      return doc_.trailing().begin;
    }
    const Text line = doc_.table(headers[next]).header_line();
    return line.present() && line.end <= doc_.input().size() ? line.begin : kNone;
  };
  if (table == doc_.root()) {
    return {doc_.input().starts_with("\xEF\xBB\xBF") ? 3U : 0U, end(0)};
  }
  const Table& t = doc_.table(table);
  if (t.position == kNone || !t.header_line().present() ||
      t.header_line().end > doc_.input().size()) {
    return {};
  }
  return {t.header_line().begin, end(t.position)};
}

void Writer::document() {
  if (doc_.tables_as_parsed()) {
    // Every table to write is a table read from the text, in the order of its header.
    const PodVector<TableId>& headers = doc_.headers();
    write_table(doc_.root(), [&] { table_values(doc_.root()); });
    for (std::size_t i = 0; i < headers.size(); ++i) {
      write_table(headers[i], [&] {
        header(doc_.table(headers[i]), nullptr, i == 0 && !has_values(doc_, doc_.root()));
        table_values(headers[i]);
      });
    }
    trailing();
    return;
  }
  visited_.push_back({doc_.root(), kNone, kNone});
  visit(doc_.root(), 0);
  // The layout gave every table its place when it was made: the writer only sorts by it.
  give_sort_numbers(doc_, visited_);
  std::vector<std::uint32_t> order;
  order.reserve(visited_.size());
  for (std::uint32_t i = 0; i < visited_.size(); ++i) {
    if (doc_.table(visited_[i].table).kind != TableKind::Dotted) {
      order.push_back(i);
    }
  }
  const auto by_sort = [&](std::uint32_t a, std::uint32_t b) {
    return visited_[a].sort < visited_[b].sort;
  };
  if (!std::is_sorted(order.begin(), order.end(), by_sort)) {
    std::stable_sort(order.begin(), order.end(), by_sort);
  }

  bool first_output = true;
  for (std::uint32_t i : order) {
    const Visited& v = visited_[i];
    const Table& t = doc_.table(v.table);
    if (v.entry == kNone) {
      const bool values = has_values(doc_, v.table);
      write_table(v.table, [&] { table_values(v.table); });
      first_output = first_output && !values;
      continue;
    }
    if (!v.member && t.kind == TableKind::Implied && !has_values(doc_, v.table)) {
      continue;
    }
    write_table(v.table, [&] {
      header(t, &v, first_output);
      table_values(v.table);
    });
    first_output = false;
  }
  trailing();
}

}  // namespace

void write_document(const Document& doc, OutputSink& sink) {
  Writer writer(doc, sink);
  writer.document();
}

void write_document(const Document& doc, std::string& out) {
  StringSink sink(out);
  write_document(doc, sink);
}

void write_value(const Document& doc, EntryId entry, std::string& out) {
  StringSink sink(out);
  Writer writer(doc, sink);
  writer.value(doc.entry(entry));
}

void write_value_source(const Document& doc, EntryId entry, std::string& out) {
  StringSink sink(out);
  Writer writer(doc, sink);
  writer.value_source(doc.entry(entry));
}

void write_table_values(const Document& doc, TableId table, std::string& out) {
  StringSink sink(out);
  Writer writer(doc, sink);
  writer.table_values(table);
}

}  // namespace corvel::document
