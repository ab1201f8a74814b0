#include <string>

#include "config_file/key_path.h"
#include "config_file/quoted_literal.h"
#include "corvel/config_file.hpp"
#include "document/parser.h"
#include "document/writer.h"
#include "support/memory.h"
#include "support/utf8.h"

namespace corvel::config_file {
namespace {

using document::Document;

// The most keys the parser reads in one table header or key/value line.
constexpr std::size_t kMaxKeys = 79;
// Up to this many patches look keys up in large tables by walking them.
constexpr std::size_t kWalkUpTo = 4;

std::string not_a_table(std::string_view segment) {
  std::string message = "'";
  message += segment;
  message += "' is not a table";
  return message;
}

std::string too_long(std::string_view table, std::size_t keys) {
  std::string message = "key path is too long: table '";
  message += table;
  message += "' would need a header of " + std::to_string(keys) + " keys, at most " +
             std::to_string(kMaxKeys);
  return message;
}

// Parses the literal document "value = LITERAL\n" into `doc` and gives its entry "value",
// whose value text is the new value with the texts around it.
Result<std::uint32_t> parse_literal(Document& doc, std::string_view literal, TomlVersion version) {
  std::string text = "value = ";
  text += literal;
  text += '\n';
  const document::Text copy = doc.intern(text);
  Result<std::uint32_t, document::ParseError> root =
      document::parse_into(doc, text, copy.begin, version);
  if (!root.ok()) {
    return Result<std::uint32_t>::failure("invalid TOML value " + quote_literal(literal) + ": " +
                                          document::render_report(text, root.error()));
  }
  // A literal document that parses always holds the entry "value".
  return doc.find(root.value(), "value");
}

// One patch of the list, applied to the working document: either it applies whole, or it
// fails with its message having changed nothing.
Result<void*> apply(Document& doc, const Key& key, const Patch& patch, TomlVersion version) {
  using Applied = Result<void*>;
  const std::vector<std::string_view> segments = segment_views(key);
  if (segments.empty()) {
    return Applied::failure("empty config path");
  }
  const std::span<const std::string_view> prefix(segments.data(), segments.size() - 1);
  if (std::holds_alternative<Patch::Remove>(patch.action)) {
    const Walked walked = walk(doc, prefix, Walk::Remove);
    if (walked.stopped == Walked::npos) {
      doc.remove(walked.table, segments.back());
    }
    return Applied(nullptr);  // a path that names nothing leaves nothing to remove
  }

  // A key is written as it is decoded, and a file must be UTF-8.
  for (std::string_view segment : segments) {
    if (!support::is_valid_utf8(segment)) {
      return Applied::failure("key path is not valid UTF-8");
    }
  }
  Result<std::uint32_t> value =
      parse_literal(doc, std::get<Patch::Set>(patch.action).literal, version);
  if (!value.ok()) {
    return Applied::failure(std::move(value.error()));
  }
  // Every table from the first missing segment on is made, and the last of them gets a header
  // line naming every segment before the last: a header the parser could not read back fails
  // now, before anything is made. (The tables that exist have headers and lines the parser
  // has read.)
  const Walked existing = walk(doc, prefix, Walk::Remove);
  if (existing.stopped != Walked::npos && existing.missing && prefix.size() > kMaxKeys) {
    return Applied::failure(too_long(prefix.back(), prefix.size()));
  }
  const Walked walked = walk(doc, prefix, Walk::Make);
  if (walked.stopped != Walked::npos) {
    return Applied::failure(not_a_table(segments[walked.stopped]));
  }
  doc.put_value(walked.table, doc.get_for_writing(walked.table, segments.back()), value.value());
  return Applied(nullptr);
}

// Parses `text` and applies `patches` to it in order: the working document, or the message
// of the first failure.
Result<Document> patch_document(std::string_view text, std::span<const KeyedPatch> patches,
                                const Options& options) {
  Result<Document, document::ParseError> parsed = document::parse(text, options.toml);
  if (!parsed.ok()) {
    return Result<Document>::failure(document::render_report(text, parsed.error()));
  }
  Document& doc = parsed.value();
  std::size_t extra = 0;
  for (const KeyedPatch& p : patches) {
    extra += 16;
    for (const std::string& segment : p.first.segments()) {
      extra += segment.size() + 1;
    }
    if (const auto* set = std::get_if<Patch::Set>(&p.second.action)) {
      extra += 2 * set->literal.size();
    }
  }
  doc.reserve_own(extra);
  // Each patch looks keys up. Parsing leaves large tables without an index: for a handful of
  // patches, walking such a table costs less than making one; for more, give them their index
  // now. (A table that gains an entry gets its index then anyway.)
  if (patches.size() > kWalkUpTo) {
    doc.index_large_tables();
  }
  for (const KeyedPatch& p : patches) {
    Result<void*> applied = apply(doc, p.first, p.second, options.toml);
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

Result<PatchedText> apply_patches(std::string_view text, std::span<const KeyedPatch> patches,
                                  const Options& options) {
  Result<Document> doc = patch_document(text, patches, options);
  if (!doc.ok()) {
    return Result<PatchedText>::failure(std::move(doc.error()));
  }
  return PatchedText(std::make_unique<PatchedText::State>(std::move(doc.value())));
}

Result<std::string> patch_toml(std::string_view text, std::span<const KeyedPatch> patches,
                               const Options& options) {
  Result<Document> doc = patch_document(text, patches, options);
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
