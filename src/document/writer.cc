#include "document/writer.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

  /// A leading or trailing text: written less its carriage returns, or `fallback` if absent.
  void text(Text t, std::string_view fallback) {
    if (!t.present()) {
      literal(fallback);
      return;
    }
    if (doc_.has_cr) {
      const std::string_view bytes = doc_.view(t);
      if (std::memchr(bytes.data(), '\r', bytes.size()) != nullptr) {
        end_run();
        for (char c : bytes) {
          if (c != '\r') {
            buffer_ += c;
          }
        }
        return;
      }
    }
    source(t);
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
  void literal(std::string_view s) {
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
  std::string buffer_;
  std::uint32_t run_begin_ = kNone;
  std::uint32_t run_end_ = kNone;
};

bool is_flattened(const Document& doc, const Value& value) {
  return (value.kind == Kind::Table || value.kind == Kind::InlineTable) &&
         doc.tables[value.ref].kind == TableKind::Dotted;
}

bool is_value(Kind kind) {
  return is_scalar(kind) || kind == Kind::Array || kind == Kind::InlineTable;
}

// Calls f(chain) for each value of table `table`: its entries that hold values, with the
// entries of its dotted-key tables standing in for those tables. `chain` holds the entries
// from `table` down to the value.
template <typename F>
void for_each_value(const Document& doc, std::uint32_t table, std::vector<std::uint32_t>& chain,
                    F& f) {
  for_each_entry(doc, table, [&](std::uint32_t id) {
    const Value& value = doc.entries[id].value;
    chain.push_back(id);
    if (is_flattened(doc, value)) {
      for_each_value(doc, value.ref, chain, f);
    } else if (is_value(value.kind)) {
      f(chain);
    }
    chain.pop_back();
  });
}

bool has_values(const Document& doc, std::uint32_t table) {
  for (std::uint32_t id = doc.tables[table].first; id != kNone; id = doc.entries[id].next) {
    const Value& value = doc.entries[id].value;
    if (is_flattened(doc, value) ? has_values(doc, value.ref) : is_value(value.kind)) {
      return true;
    }
  }
  return false;
}

class Writer {
 public:
  Writer(const Document& doc, OutputSink& sink) : doc_(doc), emit_(doc, sink) {}

  void spelling(const Key& key) {
    if (key_source(key).present()) {
      emit_.source(key_source(key));
    } else {
      std::string spelled;
      spell_key(decoded(doc_, key), spelled);
      emit_.literal(spelled);
    }
  }

  // The key path of the entries in `chain` (the last is the one the value is filed under).
  void key_path(const std::uint32_t* chain, std::size_t count, std::string_view before,
                std::string_view after) {
    const Key& last = doc_.entries[chain[count - 1]].key;
    emit_.text(leaf_leading(doc_, last), before);
    if (has_leaf(last) && key_path_keys(doc_, last) == count) {
      // The very path that the file wrote for this entry.
      emit_.source({key_path_begin(doc_, last), last.source_end});
    } else {
      spelling(doc_.entries[chain[0]].key);
      for (std::size_t i = 1; i < count; ++i) {
        emit_.text(dot_trailing(doc_.entries[chain[i - 1]].key), "");
        emit_.literal(".");
        const Key& key = doc_.entries[chain[i]].key;
        emit_.text(dot_leading(doc_, key), "");
        spelling(key);
      }
    }
    emit_.text(leaf_trailing(last), after);
  }

  void value(const Value& v, std::string_view before, std::string_view after) {
    emit_.text(v.leading(), before);
    if (is_scalar(v.kind) || (v.flags & kVerbatim) != 0) {
      emit_.source(v.source());
    } else if (v.kind == Kind::Array) {
      const ArrayElements& list = doc_.arrays[v.ref];
      emit_.literal("[");
      for (std::uint32_t i = 0; i < list.count; ++i) {
        if (i != 0) {
          emit_.literal(",");
        }
        value(doc_.elements[list.first + i], i == 0 ? "" : " ", "");
      }
      if (list.trailing_comma && list.count != 0) {
        emit_.literal(",");
      }
      emit_.text(list.trailing, "");
      emit_.literal("]");
    } else {
      inline_table(v.ref);
    }
    emit_.text(v.trailing(), after);
  }

  void inline_table(std::uint32_t table) {
    emit_.literal("{");
    emit_.text(table_leading(doc_.tables[table]), "");
    std::size_t total = 0;
    auto count = [&](const std::vector<std::uint32_t>&) { ++total; };
    std::vector<std::uint32_t> chain;
    for_each_value(doc_, table, chain, count);
    std::size_t written = 0;
    auto write = [&](const std::vector<std::uint32_t>& path) {
      if (written != 0) {
        emit_.literal(",");
      }
      ++written;
      key_path(path.data(), path.size(), " ", " ");
      emit_.literal("=");
      value(doc_.entries[path.back()].value, " ", written == total ? " " : "");
    };
    for_each_value(doc_, table, chain, write);
    emit_.literal("}");
  }

  // The lines of a table's values, as they stand below its header.
  void table_values(std::uint32_t table) {
    std::vector<std::uint32_t> chain;
    auto line = [&](const std::vector<std::uint32_t>& path) {
      key_path(path.data(), path.size(), "", " ");
      emit_.literal("=");
      value(doc_.entries[path.back()].value, " ", "");
      emit_.literal("\n");
    };
    for_each_value(doc_, table, chain, line);
  }

  void document();

 private:
  // A table met on the walk over the document, with the entry that leads to it.
  struct Visited {
    std::uint32_t table;
    std::uint32_t entry;   // kNone for the root
    std::uint32_t parent;  // index of the visited table that holds the entry
    std::uint32_t sort = 0;
    bool member = false;
  };

  void visit(std::uint32_t table, std::uint32_t self) {
    for_each_entry(doc_, table, [&](std::uint32_t id) {
      const Value& value = doc_.entries[id].value;
      if (value.kind == Kind::Table) {
        const auto index = static_cast<std::uint32_t>(visited_.size());
        visited_.push_back({value.ref, id, self});
        visit(value.ref, index);
      } else if (value.kind == Kind::ArrayOfTables) {
        for (std::uint32_t m = doc_.arrays_of_tables[value.ref].first; m != kNone;
             m = doc_.tables[m].next_member) {
          const auto index = static_cast<std::uint32_t>(visited_.size());
          visited_.push_back({m, id, self, 0, true});
          visit(m, index);
        }
      }
    });
  }

  void header(const Visited& v, bool first_output) {
    const Table& t = doc_.tables[v.table];
    emit_.text(table_leading(t), first_output ? "" : "\n");
    emit_.literal(v.member ? "[[" : "[");
    if (table_header_path(t).present()) {
      emit_.source(table_header_path(t));
    } else {
      std::vector<std::uint32_t> chain;
      for (const Visited* at = &v; at->entry != kNone; at = &visited_[at->parent]) {
        chain.push_back(at->entry);
      }
      std::reverse(chain.begin(), chain.end());
      key_path(chain.data(), chain.size(), "", "");
    }
    emit_.literal(v.member ? "]]" : "]");
    emit_.text(table_trailing(t), "");
    emit_.literal("\n");
  }

  const Document& doc_;
  Emitter emit_;
  std::vector<Visited> visited_;
};

void Writer::document() {
  if (!doc_.tables_changed) {
    // Every table to write is a table read from the text, in the order of its header.
    table_values(doc_.root);
    bool first_output = !has_values(doc_, doc_.root);
    for (std::uint32_t id : doc_.headers) {
      const Table& t = doc_.tables[id];
      emit_.text(table_leading(t), first_output ? "" : "\n");
      emit_.literal(t.member ? "[[" : "[");
      emit_.source(table_header_path(t));
      emit_.literal(t.member ? "]]" : "]");
      emit_.text(table_trailing(t), "");
      emit_.literal("\n");
      first_output = false;
      table_values(id);
    }
    emit_.text(doc_.trailing, "");
    return;
  }
  visited_.reserve(doc_.tables.size());
  visited_.push_back({doc_.root, kNone, kNone});
  visit(doc_.root, 0);
  // Tables read from the text keep the order of their headers; a table the program added
  // takes the number of the last table before it on the walk that has a position.
  std::vector<std::uint32_t> order;
  order.reserve(visited_.size());
  std::uint32_t carried = 0;
  for (std::uint32_t i = 0; i < visited_.size(); ++i) {
    Visited& v = visited_[i];
    const Table& t = doc_.tables[v.table];
    if (t.position != kNone) {
      carried = t.position;
    }
    v.sort = carried;
    if (t.kind != TableKind::Dotted) {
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
    const Table& t = doc_.tables[v.table];
    if (v.entry == kNone) {
      if (has_values(doc_, v.table)) {
        first_output = false;
      }
    } else {
      if (!v.member && t.kind == TableKind::Implied && !has_values(doc_, v.table)) {
        continue;
      }
      header(v, first_output);
      first_output = false;
    }
    table_values(v.table);
  }
  emit_.text(doc_.trailing, "");
}

bool is_control(unsigned char c) {
  return c < 0x20 || c == 0x7F;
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

void write_value(const Document& doc, const Value& value, std::string_view before,
                 std::string_view after, std::string& out) {
  StringSink sink(out);
  Writer writer(doc, sink);
  writer.value(value, before, after);
}

void write_table_values(const Document& doc, std::uint32_t table, std::string& out) {
  StringSink sink(out);
  Writer writer(doc, sink);
  writer.table_values(table);
}

void spell_key(std::string_view decoded, std::string& out) {
  const auto all = [&](auto pred) { return std::all_of(decoded.begin(), decoded.end(), pred); };
  const auto no_control = [](char c) {
    return c == '\t' || !is_control(static_cast<unsigned char>(c));
  };
  if (!decoded.empty() && all([](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
      })) {
    out += decoded;
    return;
  }
  if (all([&](char c) { return no_control(c) && c != '"' && c != '\\'; })) {
    out += '"';
    for (char c : decoded) {
      if (c == '\t') {
        out += "\\t";
      } else {
        out += c;
      }
    }
    out += '"';
    return;
  }
  if (all([&](char c) { return no_control(c) && c != '\''; })) {
    out += '\'';
    out += decoded;
    out += '\'';
    return;
  }
  out += '"';
  for (char c : decoded) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (is_control(static_cast<unsigned char>(c))) {
          static constexpr char kHex[] = "0123456789ABCDEF";
          out += "\\u00";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace corvel::document
