#include "model_dump.h"

#include <string_view>

#include "document/scan.h"

namespace corvel::test {
namespace {

using document::Document;
using document::ElementId;
using document::Entry;
using document::EntryId;
using document::Kind;
using document::kNone;
using document::ListId;
using document::TableId;
using document::TableKind;
using document::TableListId;
using document::Text;

// A text with LF, CR and tab escaped, and with `quote` and backslash escaped when given.
std::string escaped(std::string_view text, char quote) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (quote != 0 && (c == quote || c == '\\')) {
          out += '\\';
        }
        out += c;
    }
  }
  return out;
}

// A text in double quotes, escaped; "-" when absent.
std::string quoted(const Document& doc, Text text) {
  return text.present() ? '"' + escaped(doc.view(text), '"') + '"' : "-";
}

const char* table_kind(TableKind kind) {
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

class Dumper {
 public:
  explicit Dumper(const Document& doc) : doc_(doc) {}

  std::string dump() {
    out_ = "root\n";
    entries(doc_.root(), 1);
    out_ += "trailing " + quoted(doc_, doc_.trailing()) + "\n";
    return out_;
  }

 private:
  void entries(TableId table, int depth) {
    doc_.for_each_entry(table, [&](EntryId id) { entry(id, depth); });
  }

  void key(const Entry& e) {
    if (e.lead_begin == kNone) {
      const Text source = document::key_source(doc_, e);
      out_ += source.present() ? std::string(doc_.view(source))
                               : "made:" + std::string(doc_.decoded_key(e, scratch_));
      return;
    }
    const document::SpelledPath path = document::spelled_path(doc_, e);
    out_ += quoted(doc_, document::leaf_leading(doc_, e)) + "|";
    out_ += doc_.view({path.begin, document::key_source(doc_, e).end});
    out_ += "|" + quoted(doc_, document::leaf_trailing(doc_, e));
  }

  void table_header(const document::Table& t) {
    if (t.position != kNone) {
      out_ += " " + std::to_string(t.position);
    }
    if (in_value(t) || !t.header_line().present()) {
      return;
    }
    // The header line: its leading text, the header, its trailing text.
    namespace scan = document::scan;
    const std::string_view line = doc_.view(t.header_line());
    const std::size_t open = scan::to_key(line, 0);
    std::size_t at = scan::blanks(line, open + (t.member ? 2 : 1));
    while (true) {
      at = scan::blanks(line, scan::key(line, at));
      if (line[at] != '.') {
        break;
      }
      at = scan::blanks(line, at + 1);
    }
    const std::size_t close = at + (t.member ? 2 : 1);
    const auto offset = [&](std::size_t local) {
      return t.header_line().begin + static_cast<std::uint32_t>(local);
    };
    out_ += " " + quoted(doc_, {t.header_line().begin, offset(open)}) + "|" +
            std::string(line.substr(open, close - open)) + "|" +
            quoted(doc_, {offset(close), t.header_line().end});
  }

  void entry(EntryId id, int depth) {
    const Entry& e = doc_.entry(id);
    out_.append(2 * static_cast<std::size_t>(depth), ' ');
    key(e);
    if (e.kind == Kind::Table || (e.kind == Kind::InlineTable && e.value_begin == kNone)) {
      const document::Table& t = doc_.table(e.ref.table());
      out_ += std::string(" = ") + table_kind(t.kind);
      table_header(t);
      out_ += " {\n";
      entries(e.ref.table(), depth + 1);
      out_.append(2 * static_cast<std::size_t>(depth), ' ');
      out_ += "}\n";
      return;
    }
    if (e.kind == Kind::ArrayOfTables) {
      out_ += " = array of tables {\n";
      doc_.for_each_member(e.ref.table_list(), [&](TableId m) {
        out_.append(2 * static_cast<std::size_t>(depth + 1), ' ');
        out_ += "member";
        table_header(doc_.table(m));
        out_ += " {\n";
        entries(m, depth + 2);
        out_.append(2 * static_cast<std::size_t>(depth + 1), ' ');
        out_ += "}\n";
      });
      out_.append(2 * static_cast<std::size_t>(depth), ' ');
      out_ += "}\n";
      return;
    }
    const document::ValueTexts texts = document::value_texts(doc_, e);
    out_ += " = " + quoted(doc_, texts.leading) + "|" + escaped(doc_.view(texts.source), 0) + "|" +
            quoted(doc_, texts.trailing);
    if (const document::Text after = doc_.inline_after(id); after.size() != 0) {
      out_ += " after " + quoted(doc_, after);
    }
    structure(e.kind, e.ref, depth);
    out_ += "\n";
  }

  // The entries of an inline table, or the elements of an array that keeps them, after the
  // value that holds them.
  void structure(Kind kind, document::Ref ref, int depth) {
    if (kind == Kind::InlineTable && doc_.table(ref.table()).count != 0) {
      const document::Table& t = doc_.table(ref.table());
      out_ += " {\n";
      if (const document::Text opening = doc_.inline_opening(ref.table()); opening.size() != 0) {
        indent(depth + 1);
        out_ += "opening " + quoted(doc_, opening) + "\n";
      }
      entries(ref.table(), depth + 1);
      indent(depth + 1);
      out_ += "closing " + quoted(doc_, t.closing());
      out_ += (t.flags & document::kTrailingComma) != 0 ? " after a comma\n" : "\n";
      indent(depth);
      out_ += "}";
    } else if (kind == Kind::Array && ref != kNone) {
      const document::ElementList& list = doc_.element_list(ref.list());
      out_ += " [\n";
      indent(depth + 1);
      out_ += "opening " + quoted(doc_, list.opening) + "\n";
      doc_.for_each_element(ref.list(), [&](ElementId id) {
        const document::Element& el = doc_.element(id);
        indent(depth + 1);
        out_ += quoted(doc_, el.lead) + "|" + escaped(doc_.view(el.source), 0) + "|" +
                quoted(doc_, el.before_comma) + ((el.flags & document::kComma) != 0 ? "," : "") +
                "|" + quoted(doc_, el.after);
        structure(el.kind, el.ref, depth + 1);
        out_ += "\n";
      });
      indent(depth + 1);
      out_ += "closing " + quoted(doc_, list.closing) + "\n";
      indent(depth);
      out_ += "]";
    }
  }

  void indent(int depth) { out_.append(2 * static_cast<std::size_t>(depth), ' '); }

  const Document& doc_;
  std::string out_;
  std::string scratch_;
};

}  // namespace

std::string dump(const document::Document& doc) {
  return Dumper(doc).dump();
}

}  // namespace corvel::test
