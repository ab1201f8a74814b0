#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "config_file/errors.h"
#include "config_file/existing.h"
#include "config_file/patch_read.h"
#include "config_file/walk.h"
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
using document::EntryId;
using document::TableId;
using support::Overloaded;

using support::kMaxKeys;
constexpr std::uint32_t kMaxLevels = support::kMaxDepth;
// Up to this many patches look keys up in large tables by walking them.
constexpr std::size_t kWalkUpTo = 4;

using Applied = Result<void, Error>;

Applied done() {
  return {};
}

// A key is written as it is decoded, and a file must be UTF-8.
bool keys_are_utf8(std::span<const Key::Segment> segments) {
  for (const Key::Segment& segment : segments) {
    if (const auto* key = std::get_if<std::string>(&segment)) {
      if (!support::is_valid_utf8(*key)) {
        return false;
      }
    } else if (const auto* match = std::get_if<Key::Match>(&segment)) {
      for (const std::string& part : match->key) {
        if (!support::is_valid_utf8(part)) {
          return false;
        }
      }
    }
  }
  return true;
}

// How deep the value of entry `value` nests arrays and inline tables.
std::uint32_t nesting_of(const Document& doc, EntryId value) {
  const document::Entry& e = doc.entry(value);
  if (document::is_scalar(e.kind)) {
    return 0;
  }
  return static_cast<std::uint32_t>(
      document::value_nesting(doc, document::value_source_begin(doc, e)));
}

// The fault of putting a value that nests `nesting` deep under key `key` into the table of
// form `form` (the table that messages name `table`), where the text would break a limit of
// the parser: the table's header, the key's dotted key, or the levels of arrays and inline
// tables around the value. The file could not be read back.
std::optional<Error> past_limits(const Form& form, std::string_view table, std::string_view key,
                                 std::uint32_t nesting) {
  if (form.depth == 0 && form.line == 0 && form.keys > kMaxKeys) {
    return too_long(table, form.keys);
  }
  if (form.line + 1 > kMaxKeys) {
    return dotted_too_long(key, form.line + 1);
  }
  if (form.depth + nesting > kMaxLevels) {
    return too_deep(key, form.depth + nesting);
  }
  return std::nullopt;
}

// Makes member `member` (an empty member, or one to set anew) hold the entries of the inline
// table that entry `value` holds.
Applied fill_member(Document& doc, TableId member, std::string_view name, EntryId value,
                    std::string_view literal) {
  if (doc.entry(value).kind != document::Kind::InlineTable) {
    return Applied::failure(not_a_member(name, literal));
  }
  doc.fill_from_inline(member, value);
  return done();
}

// Puts the value of entry `value` at each place.
Applied put_at(Document& doc, const std::vector<Place>& places, EntryId value,
               std::string_view literal) {
  const std::uint32_t nesting = nesting_of(doc, value);
  for (const Place& place : places) {
    if (std::holds_alternative<Place::Element>(place.at) &&
        place.form.depth + nesting > kMaxLevels) {
      return Applied::failure(too_deep(place.name, place.form.depth + nesting));
    }
  }
  for (const Place& place : places) {
    if (const auto* at = std::get_if<Place::Element>(&place.at)) {
      doc.replace_element(at->list, at->index, value);
    } else if (const auto* member = std::get_if<Place::Member>(&place.at)) {
      Applied filled =
          fill_member(doc, doc.member_at(member->list, member->index), place.name, value, literal);
      if (!filled.ok()) {
        return filled;
      }
    }
  }
  return done();
}

// How the key text spelled the key of the last segment, or "".
std::string_view last_spelling(std::span<const Key::Segment> segments,
                               std::span<const std::string> spellings) {
  return spellings.size() == segments.size() && !spellings.empty()
             ? std::string_view(spellings.back())
             : std::string_view();
}

// What a set or an insert has checked and made before it edits: the entry that holds the
// literal's value, and the places before the last segment, with the tables on the way made.
struct Prepared {
  EntryId entry;
  std::vector<Place> places;
};

// The checks in their order: the key path, the literal, the walk.
Result<Prepared, Error> prepare(Document& doc, std::span<const Key::Segment> segments,
                                std::span<const std::string> spellings, std::string_view literal,
                                const Options& options) {
  if (!keys_are_utf8(segments)) {
    return Result<Prepared, Error>::failure(key_not_utf8());
  }
  Result<EntryId, Error> value = parse_literal(doc, literal, options.toml);
  if (!value.ok()) {
    return Result<Prepared, Error>::failure(std::move(value.error()));
  }
  Result<std::vector<Place>, Error> places =
      walk(doc, segments.first(segments.size() - 1), Reach::Make, options, nullptr, spellings);
  if (!places.ok()) {
    return Result<Prepared, Error>::failure(std::move(places.error()));
  }
  return Prepared{value.value(), std::move(places.value())};
}

// Sets what `segments` name to the value of `literal`, making the tables on the way.
Applied set(Document& doc, std::span<const Key::Segment> segments,
            std::span<const std::string> spellings, std::string_view literal,
            const Options& options) {
  Result<Prepared, Error> prepared = prepare(doc, segments, spellings, literal, options);
  if (!prepared.ok()) {
    return Applied::failure(std::move(prepared.error()));
  }
  const EntryId value = prepared.value().entry;
  const std::vector<Place>& places = prepared.value().places;
  const auto* key = std::get_if<std::string>(&segments.back());
  if (key == nullptr) {
    // An index or selector names the elements or members to set.
    Result<std::vector<Place>, Error> targets =
        walk(doc, segments, Reach::Make, options, nullptr, spellings);
    if (!targets.ok()) {
      return Applied::failure(std::move(targets.error()));
    }
    return put_at(doc, targets.value(), value, literal);
  }
  const std::string_view spelled = last_spelling(segments, spellings);
  const std::uint32_t nesting = nesting_of(doc, value);
  for (const Place& place : places) {
    const TableId table = table_at(doc, place, Reach::Make, options.keys);
    if (table == document::kNone) {
      return Applied::failure(not_a_table(place.name));
    }
    // Where the layout gives the table a header of its own for the new key, the limits are
    // those of its header; else those of the line the key stands on.
    const bool header = std::holds_alternative<Place::Entry>(place.at) &&
                        doc.find(table, *key) == document::kNone &&
                        doc.gets_header_with_new_entry(table);
    const Form form = header ? Form{form_of(doc, place).keys, 0, 0} : form_of(doc, place);
    if (std::optional<Error> fault = past_limits(form, place.name, *key, nesting)) {
      return Applied::failure(std::move(*fault));
    }
    doc.put_value(table, doc.get_for_writing(table, *key, spelled), value);
  }
  return done();
}

// Removes what `segments` name, wherever it is; nothing where it is not.
void remove(Document& doc, std::span<const Key::Segment> segments, const Options& options) {
  const auto* key = std::get_if<std::string>(&segments.back());
  if (key != nullptr) {
    Result<std::vector<Place>, Error> places =
        walk(doc, segments.first(segments.size() - 1), Reach::Remove, options);
    for (const Place& place : places.ok() ? places.value() : std::vector<Place>{}) {
      const TableId table = table_at(doc, place, Reach::Remove, options.keys);
      if (table != document::kNone) {
        doc.remove(table, *key);
      }
    }
    return;
  }
  Result<std::vector<Place>, Error> targets = walk(doc, segments, Reach::Remove, options);
  if (!targets.ok()) {
    return;
  }
  // Later elements of an array first, so that the positions of the earlier ones stay.
  std::vector<Place>& places = targets.value();
  // The kind, the list and the index of each place, to sort by.
  const auto rank = [](const Place& place) {
    return std::visit(
        Overloaded{
            [](const Place::Root&) { return std::tuple<int, std::uint32_t, std::uint32_t>{}; },
            [](const Place::Entry&) {
              return std::tuple<int, std::uint32_t, std::uint32_t>{1, 0, 0};
            },
            [](const Place::Element& at) {
              return std::tuple<int, std::uint32_t, std::uint32_t>{2, at.list.value(), at.index};
            },
            [](const Place::Member& at) {
              return std::tuple<int, std::uint32_t, std::uint32_t>{3, at.list.value(), at.index};
            },
        },
        place.at);
  };
  std::stable_sort(places.begin(), places.end(), [&](const Place& a, const Place& b) {
    const auto [a_kind, a_list, a_index] = rank(a);
    const auto [b_kind, b_list, b_index] = rank(b);
    return a_kind != b_kind   ? a_kind < b_kind
           : a_list != b_list ? a_list < b_list
                              : a_index > b_index;
  });
  for (const Place& place : places) {
    if (const auto* at = std::get_if<Place::Element>(&place.at)) {
      doc.remove_element(at->list, at->index);
    } else if (const auto* member = std::get_if<Place::Member>(&place.at)) {
      doc.remove_member(member->holder_table, member->holder_entry, member->index);
    }
  }
}

// The position at which `at` inserts among `count`, or kNone past either end.
std::uint32_t insert_position(std::int64_t at, std::uint32_t count) {
  const std::int64_t i = at < 0 ? at + count + 1 : at;
  return i >= 0 && i <= count ? static_cast<std::uint32_t>(i) : document::kNone;
}

// Inserts the value of entry `value` at `at` into the array or array of tables at `place`.
Applied insert_at(Document& doc, const Place& place, std::int64_t at, EntryId value,
                  std::string_view literal, std::uint32_t nesting) {
  if (const auto* entry = std::get_if<Place::Entry>(&place.at);
      entry != nullptr && doc.entry(entry->entry).kind == document::Kind::ArrayOfTables) {
    const document::TableListId members = doc.entry(entry->entry).ref.table_list();
    const std::uint32_t i = insert_position(at, doc.member_count(members));
    if (i == document::kNone) {
      return Applied::failure(out_of_range(at, place.name, doc.member_count(members), true));
    }
    if (doc.entry(value).kind != document::Kind::InlineTable) {
      return Applied::failure(not_a_member(place.name, literal));
    }
    return fill_member(doc, doc.insert_member(members, i), place.name, value, literal);
  }
  const document::ListId list = array_at(doc, place, Reach::Make);
  if (list == document::kNone) {
    return Applied::failure(not_an_array(place.name));
  }
  const std::uint32_t i = insert_position(at, doc.element_count(list));
  if (i == document::kNone) {
    return Applied::failure(out_of_range(at, place.name, doc.element_count(list), false));
  }
  if (const std::uint32_t depth = form_of(doc, place).depth; depth + nesting > kMaxLevels) {
    return Applied::failure(too_deep(place.name, depth + nesting));
  }
  doc.insert_element(list, i, value);
  return done();
}

// Inserts the value of `literal` at `at` into each array that `segments` name; a missing key
// becomes an array of that value (an array of tables, for an inline table).
Applied insert(Document& doc, std::span<const Key::Segment> segments,
               std::span<const std::string> spellings, std::int64_t at, std::string_view literal,
               const Options& options) {
  Result<Prepared, Error> prepared = prepare(doc, segments, spellings, literal, options);
  if (!prepared.ok()) {
    return Applied::failure(std::move(prepared.error()));
  }
  const EntryId value = prepared.value().entry;
  const std::vector<Place>& places = prepared.value().places;
  const std::uint32_t nesting = nesting_of(doc, value);
  const auto* key = std::get_if<std::string>(&segments.back());
  std::vector<Place> targets;
  if (key == nullptr) {
    Result<std::vector<Place>, Error> selected =
        walk(doc, segments, Reach::Make, options, nullptr, spellings);
    if (!selected.ok()) {
      return Applied::failure(std::move(selected.error()));
    }
    targets = std::move(selected.value());
  } else {
    for (const Place& place : places) {
      const TableId table = table_at(doc, place, Reach::Make, options.keys);
      if (table == document::kNone) {
        return Applied::failure(not_a_table(place.name));
      }
      const Form form = form_of(doc, place);
      const EntryId id = doc.find(table, *key);
      if (id != document::kNone) {
        targets.push_back({Place::Entry{table, id}, *key, form});
        continue;
      }
      // A missing key is an empty array, for the position.
      if (insert_position(at, 0) == document::kNone) {
        return Applied::failure(out_of_range(at, *key, 0, false));
      }
      const bool members = doc.entry(value).kind == document::Kind::InlineTable &&
                           !document::in_value(doc.table(table));
      // An array of tables has headers of its own; an array of the value nests it once more.
      const std::optional<Error> fault =
          members ? (form.keys + 1 > kMaxKeys ? std::optional<Error>(too_long(*key, form.keys + 1))
                                              : std::nullopt)
                  : past_limits(form, place.name, *key, nesting + 1);
      if (fault) {
        return Applied::failure(*fault);
      }
      const EntryId made = doc.get_for_writing(table, *key, last_spelling(segments, spellings));
      if (members) {
        const document::TableListId list = doc.put_new_table_list(table, made);
        Applied filled = fill_member(doc, doc.insert_member(list, 0), *key, value, literal);
        if (!filled.ok()) {
          return filled;
        }
        continue;
      }
      doc.put_new_array(table, made, value);
    }
  }
  for (const Place& place : targets) {
    Applied inserted = insert_at(doc, place, at, value, literal, nesting);
    if (!inserted.ok()) {
      return inserted;
    }
  }
  return done();
}

// One patch of the list, applied to the working document: either it applies whole, or it
// fails with its first fault.
Applied apply(Document& doc, const KeyedPatch& patch, const Options& options) {
  const std::span<const Key::Segment> segments = patch.key.segments();
  const std::span<const std::string> spellings = patch.key.spellings();
  if (segments.empty()) {
    return Applied::failure(empty_path());
  }
  if (options.existing && !std::holds_alternative<Patch::Remove>(patch.patch.action)) {
    if (Applied existing = all_exist(doc, segments, options); !existing.ok()) {
      return existing;
    }
  }
  return std::visit(Overloaded{
                        [&](const Patch::Remove&) {
                          remove(doc, segments, options);
                          return done();  // a path that names nothing leaves nothing to remove
                        },
                        [&](const Patch::Set& set_to) {
                          return set(doc, segments, spellings, set_to.literal, options);
                        },
                        [&](const Patch::Append& append) {
                          return insert(doc, segments, spellings, -1, append.literal, options);
                        },
                        [&](const Patch::Insert& insert_at) {
                          return insert(doc, segments, spellings, insert_at.at, insert_at.literal,
                                        options);
                        },
                    },
                    patch.patch.action);
}

// Reads `text` for `patches`: only the sections their key paths enter, where the layout needs
// nothing else (the TOML key language reads the conventions of the whole file).
Result<Document, document::ParseError> read_for(std::string_view text,
                                                std::span<const KeyedPatch> patches,
                                                const Options& options) {
  if (options.keys == KeyLanguage::Toml) {
    return document::parse(text, options.toml);
  }
  std::vector<std::vector<std::string>> paths;
  paths.reserve(patches.size());
  for (const KeyedPatch& p : patches) {
    paths.push_back(key_names(p.key));
  }
  return document::parse_for_edits(text, options.toml, paths);
}

// Parses `text` (for `patches` alone with `focused`) and applies `patches` to it in order:
// the working document, or the message of the first failure.
Result<Document, Error> patch_read(std::string_view text, std::span<const KeyedPatch> patches,
                                   const Options& options, bool focused) {
  Result<Document, document::ParseError> parsed =
      focused ? read_for(text, patches, options) : document::parse(text, options.toml);
  if (!parsed.ok()) {
    return Result<Document, Error>::failure(parse_failure(text, parsed.error()));
  }
  Document& doc = parsed.value();
  if (options.keys == KeyLanguage::Toml) {
    doc.set_layout(document::LayoutPolicy::File);
  }
  std::size_t extra = 0;
  for (const KeyedPatch& p : patches) {
    extra += 16;
    for (const Key::Segment& segment : p.key.segments()) {
      if (const auto* key = std::get_if<std::string>(&segment)) {
        extra += key->size() + 1;
      }
    }
    std::visit(Overloaded{
                   [&](const Patch::Remove&) {},
                   [&](const auto& with_literal) { extra += 2 * with_literal.literal.size(); },
               },
               p.patch.action);
  }
  doc.reserve_own(extra);
  // Each patch looks keys up. Parsing leaves large tables without an index: for a handful of
  // patches, walking such a table costs less than making one; for more, give them their index
  // now. (A table that gains an entry gets its index then anyway.)
  if (patches.size() > kWalkUpTo) {
    doc.index_large_tables();
  }
  for (const KeyedPatch& p : patches) {
    Applied applied = apply(doc, p, options);
    if (!applied.ok()) {
      if (doc.has_left_out()) {
        // Told again on the whole document, so that the message is the same whatever it is.
        return patch_read(text, patches, options, false);
      }
      return Result<Document, Error>::failure(std::move(applied.error()));
    }
  }
  if (doc.has_left_out() && !doc.tables_as_parsed()) {
    // A table added, dropped or moved takes its place among all the tables.
    return patch_read(text, patches, options, false);
  }
  return std::move(doc);
}

// A shorter text is read whole for a patch: a read for the key paths saves less there than its
// own bookkeeping costs.
constexpr std::size_t kReadForEditsFrom = 64 * 1024;

Result<Document, Error> patch_document(std::string_view text, std::span<const KeyedPatch> patches,
                                       const Options& options) {
  return patch_read(text, patches, options, text.size() >= kReadForEditsFrom);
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

namespace {

Result<std::string, Error> written(Result<Document, Error> doc, std::size_t size) {
  if (!doc.ok()) {
    return Result<std::string, Error>::failure(std::move(doc.error()));
  }
  std::string out;
  out.reserve(size + size / 8 + 64);
  support::advise_huge_pages(out.data(), out.capacity());
  document::write_document(doc.value(), out);
  return out;
}

}  // namespace

Result<std::string, Error> patch_toml(std::string_view text, std::span<const KeyedPatch> patches,
                                      const Options& options) {
  return written(patch_document(text, patches, options), text.size());
}

Result<std::string, Error> patch_toml_read_whole(std::string_view text,
                                                 std::span<const KeyedPatch> patches,
                                                 const Options& options) {
  return written(patch_read(text, patches, options, false), text.size());
}

Result<std::string, Error> patch_toml_read_for_edits(std::string_view text,
                                                     std::span<const KeyedPatch> patches,
                                                     const Options& options) {
  return written(patch_read(text, patches, options, true), text.size());
}

}  // namespace corvel::config_file
