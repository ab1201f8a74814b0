#include <string>
#include <variant>

#include "config_file/errors.h"
#include "config_file/existing.h"
#include "config_file/key_path.h"
#include "corvel/config_file.hpp"
#include "document/parser.h"
#include "document/writer.h"
#include "support/limits.h"
#include "support/memory.h"
#include "support/overloaded.h"
#include "support/utf8.h"

namespace corvel::config_file {
namespace {

using document::Document;
using support::Overloaded;

using support::kMaxKeys;
// Up to this many patches look keys up in large tables by walking them.
constexpr std::size_t kWalkUpTo = 4;

// Parses the literal document "value = LITERAL\n" into `doc` and gives its entry "value",
// whose value text is the new value with the texts around it.
Result<std::uint32_t, Error> parse_literal(Document& doc, std::string_view literal,
                                           TomlVersion version) {
  std::string text = "value = ";
  text += literal;
  text += '\n';
  const document::Text copy = doc.intern(text);
  Result<std::uint32_t, document::ParseError> root =
      document::parse_into(doc, text, copy.begin, version);
  if (!root.ok()) {
    return Result<std::uint32_t, Error>::failure(invalid_literal(literal, text, root.error()));
  }
  // A literal document that parses always holds the entry "value".
  return doc.find(root.value(), "value");
}

// Removes what `segments` name, if anything.
void remove(Document& doc, std::span<const std::string_view> segments) {
  const Walked walked = walk(doc, segments.first(segments.size() - 1), Walk::Remove);
  if (walked.stopped == Walked::npos) {
    doc.remove(walked.table, segments.back());
  }
}

// Sets what `segments` name to the value of `literal`, making the tables on the way.
Result<void*, Error> set(Document& doc, std::span<const std::string_view> segments,
                         std::string_view literal, TomlVersion version) {
  using Applied = Result<void*, Error>;
  // A key is written as it is decoded, and a file must be UTF-8.
  for (std::string_view segment : segments) {
    if (!support::is_valid_utf8(segment)) {
      return Applied::failure(key_not_utf8());
    }
  }
  Result<std::uint32_t, Error> value = parse_literal(doc, literal, version);
  if (!value.ok()) {
    return Applied::failure(std::move(value.error()));
  }
  // Every table from the first missing segment on is made, and the last of them gets a header
  // line naming every segment before the last: a header the parser could not read back fails
  // now, before anything is made. (The tables that exist have headers and lines the parser
  // has read.)
  const std::span<const std::string_view> prefix = segments.first(segments.size() - 1);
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

// One patch of the list, applied to the working document: either it applies whole, or it
// fails having changed nothing.
Result<void*, Error> apply(Document& doc, const KeyedPatch& patch, const Options& options) {
  using Applied = Result<void*, Error>;
  const std::vector<std::string_view> segments = segment_views(patch.key);
  if (segments.empty()) {
    return Applied::failure(empty_path());
  }
  return std::visit(
      Overloaded{
          [&](const Patch::Remove&) {
            remove(doc, segments);
            return Applied(nullptr);  // a path that names nothing leaves nothing to remove
          },
          [&](const Patch::Set& set_to) {
            if (options.existing) {
              if (std::optional<Error> missing = first_missing(doc, segments)) {
                return Applied::failure(std::move(*missing));
              }
            }
            return set(doc, segments, set_to.literal, options.toml);
          },
      },
      patch.patch.action);
}

// Parses `text` and applies `patches` to it in order: the working document, or the message
// of the first failure.
Result<Document, Error> patch_document(std::string_view text, std::span<const KeyedPatch> patches,
                                       const Options& options) {
  Result<Document, document::ParseError> parsed = document::parse(text, options.toml);
  if (!parsed.ok()) {
    return Result<Document, Error>::failure(parse_failure(text, parsed.error()));
  }
  Document& doc = parsed.value();
  std::size_t extra = 0;
  for (const KeyedPatch& p : patches) {
    extra += 16;
    for (const std::string& segment : p.key.segments()) {
      extra += segment.size() + 1;
    }
    if (const auto* set_to = std::get_if<Patch::Set>(&p.patch.action)) {
      extra += 2 * set_to->literal.size();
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
    Result<void*, Error> applied = apply(doc, p, options);
    if (!applied.ok()) {
      return Result<Document, Error>::failure(std::move(applied.error()));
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

Result<PatchedText, Error> apply_patches(std::string_view text, std::span<const KeyedPatch> patches,
                                         const Options& options) {
  Result<Document, Error> doc = patch_document(text, patches, options);
  if (!doc.ok()) {
    return Result<PatchedText, Error>::failure(std::move(doc.error()));
  }
  return PatchedText(std::make_unique<PatchedText::State>(std::move(doc.value())));
}

Result<std::string, Error> patch_toml(std::string_view text, std::span<const KeyedPatch> patches,
                                      const Options& options) {
  Result<Document, Error> doc = patch_document(text, patches, options);
  if (!doc.ok()) {
    return Result<std::string, Error>::failure(std::move(doc.error()));
  }
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 64);
  support::advise_huge_pages(out.data(), out.capacity());
  document::write_document(doc.value(), out);
  return out;
}

}  // namespace corvel::config_file
