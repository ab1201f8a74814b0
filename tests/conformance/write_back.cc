/*
 * Holds two helpers for write-back tests. expected_write_back predicts the written text by
 * scanning characters, and dump renders a parsed Document as sorted lines so two documents can be
 * compared by content. Dumper starts at the root table, and table and value call each other for
 * every entry, collecting lines that are sorted at the end. expected_write_back runs a small state
 * machine over comments and the four string kinds. That way, CR LF is kept only inside multi-line
 * strings, and a '#' inside a string does not start a comment.
 */
#include "write_back.h"

#include <algorithm>
#include <vector>

#include "document/parser.h"
#include "document/writer.h"

namespace corvel::conformance {
namespace {

using document::Document;
using document::Kind;
using document::kNone;
using document::TableKind;

// A text in double quotes, with the bytes that would break a dump line escaped.
std::string quoted(std::string_view text) {
  // Escapes quotes, backslashes, LF, CR and tab so each dump entry stays on one line; all other
  // bytes pass unchanged.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::String:
      return "string";
    case Kind::Integer:
      return "integer";
    case Kind::Float:
      return "float";
    case Kind::Boolean:
      return "boolean";
    case Kind::DateTime:
      return "datetime";
    case Kind::Array:
      return "array";
    case Kind::InlineTable:
      return "inline table";
    case Kind::Table:
      return "table";
    case Kind::ArrayOfTables:
      return "array of tables";
  }
  return "";
}

std::string_view table_kind_name(TableKind kind) {
  switch (kind) {
    case TableKind::Header:
      return "header";
    case TableKind::Implied:
      return "implied";
    case TableKind::Dotted:
      return "dotted";
    case TableKind::Inline:
      return "inline";
  }
  return "";
}

// Holds a reference to the document, which must outlive the Dumper.
class Dumper {
 public:
  explicit Dumper(const Document& doc) : doc_(doc) {}

  std::string dump() {
    table(doc_.root(), "");
    // Sorting makes the dump independent of the order the entries were visited in.
    std::sort(lines_.begin(), lines_.end());
    std::string out;
    for (const std::string& line : lines_) {
      out += line;
      out += '\n';
    }
    return out;
  }

 private:
  // Every key is decoded, then quoted. A root key a gives the path ."a", and a key b inside it
  // gives ."a"."b".
  void table(document::TableId id, const std::string& path) {
    std::string scratch;
    doc_.for_each_entry(id, [&](document::EntryId entry) {
      const document::Entry& e = doc_.entry(entry);
      value(entry, path + "." + quoted(doc_.decoded_key(e, scratch)));
    });
  }

  void value(document::EntryId id, const std::string& path) {
    const document::Entry& e = doc_.entry(id);
    std::string line = path + " " + std::string(kind_name(e.kind));
    switch (e.kind) {
      case Kind::String:
        lines_.push_back(
            line + " " +
            quoted(document::decode_string(doc_.view(document::value_texts(doc_, e).source))));
        break;
      case Kind::Integer:
      case Kind::Float:
      case Kind::Boolean:
      case Kind::DateTime:
        // The source text is dumped as written, so 0x10 and 16 give different lines.
        lines_.push_back(line + " " + quoted(doc_.view(document::value_texts(doc_, e).source)));
        break;
      case Kind::Array: {
        // An array may be kept as its source alone, so it is dumped as the writer spells it.
        std::string text;
        document::write_value_source(doc_, id, text);
        lines_.push_back(line + " " + quoted(text));
        break;
      }
      case Kind::InlineTable:
      case Kind::Table:
        // A table line carries its table kind, and the table's entries follow under the same path.
        lines_.push_back(line + " " + std::string(table_kind_name(doc_.table(e.ref.table()).kind)));
        table(e.ref.table(), path);
        break;
      case Kind::ArrayOfTables: {
        lines_.push_back(line);
        // Members are numbered from 0 along next_member until kNone, giving lines such as ."t"[0]
        // member.
        std::size_t index = 0;
        for (document::TableId m = doc_.table_list(e.ref.table_list()).first; m != kNone;
             m = doc_.table(m).next_member) {
          const std::string member = path + "[" + std::to_string(index++) + "]";
          lines_.push_back(member + " member");
          table(m, member);
        }
        break;
      }
    }
  }

  const Document& doc_;
  std::vector<std::string> lines_;
};

enum class State { Normal, Comment, Basic, Literal, MultiBasic, MultiLiteral };

}  // namespace

std::string expected_write_back(std::string_view input) {
  // A UTF-8 byte order mark at the start is dropped.
  if (input.substr(0, 3) == "\xEF\xBB\xBF") {
    input.remove_prefix(3);
  }
  std::string out;
  State state = State::Normal;
  // Whether the line being read so far holds part of a key/value line or a header: anything
  // but blanks outside a comment, or a piece of a string.
  bool line_has_content = false;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    const bool multi_line = state == State::MultiBasic || state == State::MultiLiteral;
    // A CR directly before an LF is dropped outside multi-line strings: "a = 1\r\n" becomes "a =
    // 1\n".
    if (c == '\r' && !multi_line && i + 1 < input.size() && input[i + 1] == '\n') {
      continue;
    }
    out += c;
    if (c == '\n') {
      line_has_content = false;
      if (state == State::Comment) {
        state = State::Normal;
      }
      continue;
    }
    if (state == State::Comment) {
      continue;
    }
    // A '#' starts a comment only in Normal state, so inside any string it stays content.
    if (state == State::Normal && c == '#') {
      state = State::Comment;
      continue;
    }
    if (c != ' ' && c != '\t') {
      line_has_content = true;
    }
    switch (state) {
      case State::Normal:
        // An opening triple quote copies its other two quotes and skips past them.
        if ((c == '"' || c == '\'') && input.substr(i, 3) == std::string(3, c)) {
          out += input.substr(i + 1, 2);
          i += 2;
          state = c == '"' ? State::MultiBasic : State::MultiLiteral;
        } else if (c == '"') {
          state = State::Basic;
        } else if (c == '\'') {
          state = State::Literal;
        }
        break;
      case State::Basic:
      case State::MultiBasic:
        // The escaped character is copied and skipped, so \" does not end the string, and a CR
        // after a backslash is kept.
        if (c == '\\' && i + 1 < input.size()) {
          out += input[++i];
        } else if (c == '"' && state == State::Basic) {
          state = State::Normal;
        } else if (c == '"') {
          // Up to two quotes may stand right before the closing three.
          std::size_t run = 1;
          while (i + run < input.size() && input[i + run] == '"') {
            ++run;
          }
          out += input.substr(i + 1, run - 1);
          i += run - 1;
          if (run >= 3) {
            state = State::Normal;
          }
        }
        break;
      case State::Literal:
      case State::MultiLiteral:
        if (c == '\'' && state == State::Literal) {
          state = State::Normal;
        } else if (c == '\'') {
          std::size_t run = 1;
          while (i + run < input.size() && input[i + run] == '\'') {
            ++run;
          }
          out += input.substr(i + 1, run - 1);
          i += run - 1;
          if (run >= 3) {
            state = State::Normal;
          }
        }
        break;
      case State::Comment:
        break;
    }
  }
  // A final LF is added only when the last line has content. "a = 1 # x" gains one, while a last
  // line holding only "# x" does not. Empty input stays empty.
  if (!out.empty() && out.back() != '\n' && line_has_content) {
    out += '\n';
  }
  return out;
}

std::string dump(const Document& doc) {
  return Dumper(doc).dump();
}

}  // namespace corvel::conformance
