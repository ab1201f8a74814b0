#include <string>

#include "config_file/key_path.h"
#include "config_file/quoted_literal.h"
#include "corvel/config_file.hpp"
#include "document/parser.h"
#include "document/writer.h"
#include "support/utf8.h"

namespace corvel::config_file {
namespace {

using document::Document;
using document::Kind;
using document::kNone;

// A set patch may make at most this many segments: its tables then have headers of at most
// 79 keys, which is what the parser reads back.
constexpr std::size_t kMaxSetSegments = 80;
// Up to this many patches look keys up in large tables by walking them.
constexpr std::size_t kWalkUpTo = 4;

std::string not_a_table(std::string_view segment) {
  std::string message = "'";
  message += segment;
  message += "' is not a table";
  return message;
}

std::string too_long(std::size_t segments) {
  return "key path is too long: " + std::to_string(segments) + " segments, at most " +
         std::to_string(kMaxSetSegments);
}

// Parses the literal document "value = LITERAL\n" into `doc` and gives the value of its entry
// "value", with the texts around it.
Result<document::Value> parse_literal(Document& doc, std::string_view literal) {
  std::string text = "value = ";
  text += literal;
  text += '\n';
  const document::Text copy = doc.intern(text);
  Result<std::uint32_t, document::ParseError> root = document::parse_into(doc, text, copy.begin);
  if (!root.ok()) {
    return Result<document::Value>::failure("invalid TOML value " + quote_literal(literal) + ": " +
                                            document::render_report(text, root.error()));
  }
  // A literal document that parses always holds the entry "value".
  return doc.entries[document::find_content(doc, root.value(), "value")].value;
}

// One patch of the list, applied to the working document: either it applies whole, or it
// fails with its message having changed nothing.
Result<void*> apply(Document& doc, std::string_view key, const Patch& patch) {
  using Applied = Result<void*>;
  const std::vector<std::string_view> segments = split_key_path(key);
  if (segments.empty()) {
    return Applied::failure("empty config path");
  }
  std::uint32_t table = doc.root;
  if (std::holds_alternative<Patch::Remove>(patch.action)) {
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
      const std::uint32_t id = document::find_content(doc, table, segments[i]);
      if (id == kNone || doc.entries[id].value.kind != Kind::Table) {
        return Applied(nullptr);  // nothing there to remove
      }
      table = doc.entries[id].value.ref;
    }
    const std::uint32_t id = document::find_content(doc, table, segments.back());
    if (id != kNone) {
      const Kind held = doc.entries[id].value.kind;
      doc.tables_changed |= held == Kind::Table || held == Kind::ArrayOfTables;
      document::remove_entry(doc, table, id);
    }
    return Applied(nullptr);
  }

  if (segments.size() > kMaxSetSegments) {
    return Applied::failure(too_long(segments.size()));
  }
  // A key is written as it is decoded, and a file must be UTF-8.
  if (!support::is_valid_utf8(key)) {
    return Applied::failure("key path is not valid UTF-8");
  }
  Result<document::Value> value = parse_literal(doc, std::get<Patch::Set>(patch.action).literal);
  if (!value.ok()) {
    return Applied::failure(std::move(value.error()));
  }
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    const std::uint32_t id = document::find_content(doc, table, segments[i]);
    if (id == kNone) {
      doc.tables_changed = true;
      const std::uint32_t made = document::make_table(doc);
      const std::uint32_t entry = document::get_for_writing(doc, table, segments[i]);
      doc.entries[entry].value.kind = Kind::Table;
      doc.entries[entry].value.ref = made;
      table = made;
    } else if (doc.entries[id].value.kind == Kind::Table) {
      table = doc.entries[id].value.ref;
    } else {
      return Applied::failure(not_a_table(segments[i]));
    }
  }
  const std::uint32_t entry = document::get_for_writing(doc, table, segments.back());
  const Kind held = doc.entries[entry].value.kind;
  // A table that goes, or an implied table that now needs a header, changes which tables are
  // written.
  doc.tables_changed |= held == Kind::Table || held == Kind::ArrayOfTables ||
                        doc.tables[table].kind == document::TableKind::Implied;
  doc.entries[entry].value = value.value();
  return Applied(nullptr);
}

// Parses `text` and applies `patches` to it in order: the working document, or the message
// of the first failure.
Result<Document> patch_document(std::string_view text, std::span<const KeyedPatch> patches) {
  Result<Document, document::ParseError> parsed = document::parse(text);
  if (!parsed.ok()) {
    return Result<Document>::failure(document::render_report(text, parsed.error()));
  }
  Document& doc = parsed.value();
  std::size_t extra = 0;
  for (const KeyedPatch& p : patches) {
    extra += p.first.size() + 16;
    if (const auto* set = std::get_if<Patch::Set>(&p.second.action)) {
      extra += 2 * set->literal.size();
    }
  }
  doc.reserve_own(extra);
  // Each patch looks keys up. Parsing leaves large tables without an index: for a handful of
  // patches, walking such a table costs less than making one; for more, give them their index
  // now. (A table that gains an entry gets its index then anyway.)
  if (patches.size() > kWalkUpTo) {
    document::index_large_tables(doc);
  }
  for (const KeyedPatch& p : patches) {
    Result<void*> applied = apply(doc, p.first, p.second);
    if (!applied.ok()) {
      return Result<Document>::failure(std::move(applied.error()));
    }
  }
  return std::move(doc);
}

}  // namespace

struct PatchedText::State {
  explicit State(Document patched) : doc(std::move(patched)) {}
  Document doc;
};

PatchedText::PatchedText(std::unique_ptr<State> state) : state_(std::move(state)) {}
PatchedText::PatchedText(PatchedText&&) noexcept = default;
PatchedText& PatchedText::operator=(PatchedText&&) noexcept = default;
PatchedText::~PatchedText() = default;

std::size_t PatchedText::write(const TextSink& sink) const {
  struct Forward final : document::OutputSink {
    explicit Forward(const TextSink& to) : forward(to) {}
    void write(std::string_view bytes) override {
      forward(bytes);
      written += bytes.size();
    }
    const TextSink& forward;
    std::size_t written = 0;
  } out(sink);
  document::write_document(state_->doc, out);
  return out.written;
}

Result<PatchedText> apply_patches(std::string_view text, std::span<const KeyedPatch> patches) {
  Result<Document> doc = patch_document(text, patches);
  if (!doc.ok()) {
    return Result<PatchedText>::failure(std::move(doc.error()));
  }
  return PatchedText(std::make_unique<PatchedText::State>(std::move(doc.value())));
}

Result<std::string> patch_toml(std::string_view text, std::span<const KeyedPatch> patches) {
  Result<Document> doc = patch_document(text, patches);
  if (!doc.ok()) {
    return Result<std::string>::failure(std::move(doc.error()));
  }
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 64);
  support::advise_huge_pages(out.data(), out.capacity());
  document::write_document(doc.value(), out);
  return out;
}

}  // namespace corvel::config_file
