/*
 * Follows a key path through a parsed document one segment at a time: walk keeps a list of places,
 * and Step turns each of them into the places that one segment names, appending them in order so
 * the result keeps the document's order. table_at, array_at and form_of tell what a place holds
 * and how the text around it is written, and Step uses them at every step. The Reach given to walk
 * decides whether tables and arrays are opened for edits, whether missing tables are made, and
 * whether a segment that leads nowhere fails the walk or only drops that place. parse_literal puts
 * a selector's literal into the same document, so the document grows during a select.
 */
#include "config_file/walk.h"

#include <utility>
#include <variant>

#include "config_file/errors.h"
#include "config_file/values.h"
#include "document/parser.h"
#include "document/spelling.h"
#include "support/overloaded.h"

namespace corvel::config_file {
namespace {

using document::Document;
using document::Element;
using document::ElementId;
using document::Entry;
using document::EntryId;
using document::Kind;
using document::kNone;
using document::ListId;
using document::TableId;
using document::TableKind;
using document::TableListId;

// The position of index `at` among `count`, counting a negative `at` from the end; kNone when
// there is none.
std::uint32_t position(std::int64_t at, std::uint32_t count) {
  // The int64 arithmetic keeps a negative `at` from wrapping: with count 3, at -1 gives 2, at -4
  // gives -1 and at 3 gives 3, and both of the last two come out as kNone.
  const std::int64_t i = at < 0 ? at + count : at;
  return i >= 0 && i < count ? static_cast<std::uint32_t>(i) : kNone;
}

// The name messages give an element or member, as "bin" and 1 give "bin[1]".
std::string indexed(std::string_view name, std::uint32_t i) {
  std::string out(name);
  out += '[';
  out += std::to_string(i);
  out += ']';
  return out;
}

// The places that one segment leads to from `from`, appended to `out`. Fails only in Make.
class Step {
 public:
  // `missing` may be null; `options` is held by reference and must outlive the Step.
  Step(Document& doc, Reach reach, const Options& options, bool* missing)
      : doc_(doc), reach_(reach), options_(options), missing_(missing) {}

  // `holder` tells that the table the key names is to hold the value of the edit itself.
  Result<void, Error> name(const Place& from, const std::string& key, std::string_view spelled,
                           bool holder, std::vector<Place>& out) {
    // In a Remove or Make walk this may open the table for edits; kNone covers scalars, arrays,
    // and inline tables an edit may not enter.
    const TableId table = table_at(doc_, from, reach_, options_.keys);
    if (table == kNone) {
      return fault(not_a_table(from.name));
    }
    EntryId id = doc_.find(table, key);
    // A key that is absent drops this place in Read and Remove; only Make goes on to create it.
    if (id == kNone) {
      if (missing_ != nullptr) {
        *missing_ = true;
      }
      if (reach_ != Reach::Make) {
        return ok();
      }
      // The new entry takes the key as the key text spelled it, and its table is a Holder only for
      // the path's last key, a Way for those it passes through.
      id = doc_.get_for_writing(table, key, spelled);
      doc_.put_new_table(table, id,
                         holder ? document::TableRole::Holder : document::TableRole::Way);
    }
    // The entry's form is that of the table it sits in, derived from the place it was found from.
    Place place{Place::Entry{table, id}, key, form_of(doc_, from)};
    out.push_back(std::move(place));
    return ok();
  }

  Result<void, Error> index(const Place& from, std::int64_t at, std::vector<Place>& out) {
    // An array of tables is indexed by member; the `true` tells out_of_range the count is of
    // members, not elements.
    if (const TableListId members = table_list_at(from); members != kNone) {
      const std::uint32_t i = position(at, doc_.member_count(members));
      if (i == kNone) {
        return fault(out_of_range(at, from.name, doc_.member_count(members), true));
      }
      out.push_back(member(from, members, i));
      return ok();
    }
    // Otherwise the place must hold a plain array, either an entry or a nested array element.
    const ListId list = array_at(doc_, from, reach_);
    if (list == kNone) {
      return fault(not_an_array(from.name));
    }
    const std::uint32_t i = position(at, doc_.element_count(list));
    if (i == kNone) {
      return fault(out_of_range(at, from.name, doc_.element_count(list), false));
    }
    out.push_back(element(doc_, from, list, i));
    return ok();
  }

  // Every member or inline-table element whose entry at `key` equals `literal`; or, for
  // `key` null, every element equal to it.
  Result<void, Error> select(const Place& from, const std::vector<std::string>* key,
                             const std::string& literal, const Key::Segment& segment,
                             std::vector<Place>& out) {
    // A literal that does not parse fails the walk in every Reach, since this error is returned
    // directly rather than through fault.
    Result<EntryId, Error> value = parse_literal(doc_, literal, options_.toml);
    if (!value.ok()) {
      return Result<void, Error>::failure(std::move(value.error()));
    }
    const WantedValue wanted(doc_, value.value());
    // The size before the scan tells afterwards whether anything matched.
    const std::size_t before = out.size();
    // In one pass along the members' links or the elements' order, whatever edits came
    // before: a lookup by index for each would walk the order from its start.
    if (const TableListId members = table_list_at(from); members != kNone && key != nullptr) {
      std::uint32_t i = 0;
      for (TableId m = doc_.table_list(members).first; m != kNone;
           m = doc_.table(m).next_member, ++i) {
        // `i` counts along the member links, so it is the member's index as Place::Member records
        // it.
        if (holds(m, *key, wanted)) {
          out.push_back(member(from, members, i));
        }
      }
    } else {
      const ListId list = table_list_at(from) == kNone ? array_at(doc_, from, reach_) : kNone;
      if (list == kNone) {
        return fault(not_an_array(from.name));
      }
      std::uint32_t i = 0;
      doc_.for_each_element(list, [&](ElementId id) {
        const Element& e = doc_.element(id);
        // Without a key each element is compared whole; with one, only inline-table elements can
        // match and every other element is passed over.
        const bool match = key == nullptr
                               ? wanted.in_element(doc_, id)
                               : e.kind == Kind::InlineTable && holds(e.ref.table(), *key, wanted);
        if (match) {
          out.push_back(element(doc_, from, list, i));
        }
        ++i;
      });
    }
    // No match is a fault like the others: it fails a Make walk and just drops this place in the
    // rest.
    if (out.size() == before) {
      return fault(no_match(from.name, selector_text(segment)));
    }
    return ok();
  }

  // Member `i` of the array of tables that `from`, an entry, holds.
  static Place member(const Place& from, TableListId members, std::uint32_t i) {
    // std::get is safe here because table_list_at gives a list only for a place that is an Entry;
    // the member keeps that entry's table and id, and its form stays that of the table holding the
    // array of tables.
    const auto& holder = std::get<Place::Entry>(from.at);
    return {Place::Member{members, i, holder.table, holder.entry}, indexed(from.name, i),
            from.form};
  }

  static Place element(const Document& doc, const Place& from, ListId list, std::uint32_t i) {
    // An element's form is that of its array, derived from the place holding the array.
    return {Place::Element{list, i}, indexed(from.name, i), form_of(doc, from)};
  }

  // kNone unless the place is an entry whose value is an array of tables.
  TableListId table_list_at(const Place& place) const {
    const auto* at = std::get_if<Place::Entry>(&place.at);
    if (at == nullptr) {
      return kNone;
    }
    const Entry& e = doc_.entry(at->entry);
    return e.kind == Kind::ArrayOfTables ? e.ref.table_list() : kNone;
  }

 private:
  static Result<void, Error> ok() { return {}; }
  // A fault ends a Make walk; the other walks just go no further this way.
  Result<void, Error> fault(Error error) const {
    // Make walks need every segment to lead somewhere, so the error ends them; Read and Remove
    // return ok with nothing appended.
    if (reach_ == Reach::Make) {
      return Result<void, Error>::failure(std::move(error));
    }
    return ok();
  }

  // True when table `table` holds at the key path `key` a value whose data is `wanted`.
  bool holds(TableId table, const std::vector<std::string>& key, const WantedValue& wanted) {
    // Descends key by key through tables and inline tables only: for key {"a", "b"} it finds "a",
    // requires a table there, then finds "b" in it and compares that entry's value with `wanted`.
    TableId at = table;
    for (std::size_t i = 0; i < key.size(); ++i) {
      const EntryId id = doc_.find(at, key[i]);
      if (id == kNone) {
        return false;
      }
      if (i + 1 == key.size()) {
        return wanted.in_entry(doc_, at, id);
      }
      const Entry& e = doc_.entry(id);
      if (e.kind != Kind::Table && e.kind != Kind::InlineTable) {
        return false;
      }
      at = e.ref.table();
    }
    // Reached only for an empty key path, which matches nothing.
    return false;
  }

  Document& doc_;
  Reach reach_;
  const Options& options_;
  bool* missing_;
};

}  // namespace

// Remove and Make both count as edits, which open inline tables and elements rather than reading
// them as they stand.
TableId table_at(Document& doc, const Place& place, Reach reach, KeyLanguage language) {
  const bool edit = reach != Reach::Read;
  return std::visit(support::Overloaded{
                        [&](const Place::Root&) { return doc.root(); },
                        [&](const Place::Member& at) { return doc.member_at(at.list, at.index); },
                        [&](const Place::Element& at) -> TableId {
                          // An element holds a table only when it is an inline table; any other
                          // element gives kNone.
                          const Element& e = doc.element(doc.element_at(at.list, at.index));
                          if (e.kind != Kind::InlineTable) {
                            return kNone;
                          }
                          return edit ? doc.open_table_in(at.list, at.index) : e.ref.table();
                        },
                        [&](const Place::Entry& at) -> TableId {
                          const Entry& e = doc.entry(at.entry);
                          // A standard table is given as it is, edit or not.
                          if (e.kind == Kind::Table) {
                            return e.ref.table();
                          }
                          if (e.kind != Kind::InlineTable) {
                            return kNone;
                          }
                          if (!edit) {
                            return e.ref.table();
                          }
                          // In the plain language an edit never goes inside an inline table.
                          return language == KeyLanguage::Plain
                                     ? TableId(kNone)
                                     : doc.open_table_of(at.table, at.entry);
                        },
                    },
                    place.at);
}

// Each case derives the form one level down from the place's own form: from the root's {0, 0, 0},
// a dotted-key table "a" gives {1, 1, 0}, and an inline table "b" inside it then gives {2, 0, 1}.
Form form_of(const Document& doc, const Place& place) {
  const Form& f = place.form;
  return std::visit(support::Overloaded{
                        [](const Place::Root&) { return Form{}; },
                        [&](const Place::Member&) {
                          // A member has its own header, so its lines begin with no inherited keys
                          // and it stands inside no array or inline table.
                          return Form{f.keys + 1, 0, 0};
                        },
                        // An inline table or an array inside the array.
                        [&](const Place::Element&) {
                          return Form{0, 0, f.depth + 1};
                        },
                        [&](const Place::Entry& at) {
                          const Entry& e = doc.entry(at.entry);
                          if (e.kind == Kind::Table || e.kind == Kind::InlineTable) {
                            switch (doc.table(e.ref.table()).kind) {
                              case TableKind::Dotted:
                                // A dotted-key table adds one key to the lines it begins, and
                                // stays at its depth.
                                return Form{f.keys + 1, f.line + 1, f.depth};
                              case TableKind::Inline:
                                return Form{f.keys + 1, 0, f.depth + 1};
                              case TableKind::Header:
                              case TableKind::Implied:
                                break;
                            }
                            // Header and implied tables have headers of their own, resetting line
                            // and depth.
                            return Form{f.keys + 1, 0, 0};
                          }
                          // An array (whose elements stand one level deeper than it) or an array of
                          // tables (whose members have headers).
                          return Form{f.keys + 1, 0, e.kind == Kind::Array ? f.depth + 1 : 0};
                        },
                    },
                    place.at);
}

// Only an Array entry or an Array element gives a list; arrays of tables and everything else give
// kNone.
ListId array_at(Document& doc, const Place& place, Reach reach) {
  const bool edit = reach != Reach::Read;
  if (const auto* at = std::get_if<Place::Entry>(&place.at);
      at != nullptr && doc.entry(at->entry).kind == Kind::Array) {
    return edit ? doc.open_array_of(at->table, at->entry) : doc.array_of(at->entry);
  }
  if (const auto* at = std::get_if<Place::Element>(&place.at);
      at != nullptr && doc.element(doc.element_at(at->list, at->index)).kind == Kind::Array) {
    return edit ? doc.open_array_in(at->list, at->index) : doc.array_in(at->list, at->index);
  }
  return kNone;
}

Result<std::vector<Place>, Error> walk(Document& doc, std::span<const Key::Segment> segments,
                                       Reach reach, const Options& options, bool* missing,
                                       std::span<const std::string> spellings) {
  using Walked = Result<std::vector<Place>, Error>;
  // The walk starts from the root alone, with an empty name and a zero form; an empty segment list
  // gives just the root.
  std::vector<Place> places{Place{Place::Root{}, {}, {}}};
  Step step(doc, reach, options, missing);
  for (std::size_t s = 0; s < segments.size(); ++s) {
    std::vector<Place> next;
    // Places are taken in order and each appends to `next`, so selectors matching several places
    // keep them in document order.
    for (const Place& from : places) {
      const Result<void, Error> stepped =
          std::visit(support::Overloaded{
                         [&](const std::string& key) {
                           // A segment past the end of `spellings` gets an empty spelling.
                           const std::string_view spelled =
                               s < spellings.size() ? std::string_view(spellings[s]) : "";
                           return step.name(from, key, spelled, s + 1 == segments.size(), next);
                         },
                         [&](const Key::Index& index) { return step.index(from, index.at, next); },
                         [&](const Key::Match& match) {
                           return step.select(from, &match.key, match.literal, segments[s], next);
                         },
                         [&](const Key::Equal& equal) {
                           return step.select(from, nullptr, equal.literal, segments[s], next);
                         },
                     },
                     segments[s]);
      // Only Make faults and invalid literals arrive here as failures; the walk stops at the first
      // of them.
      if (!stepped.ok()) {
        return Walked::failure(stepped.error());
      }
    }
    // Once `next` is empty, the later segments loop over nothing and the walk gives no places.
    places = std::move(next);
  }
  return places;
}

Result<EntryId, Error> parse_literal(Document& doc, std::string_view literal, TomlVersion version) {
  // The literal becomes a one-entry document, so any TOML value, including arrays and inline
  // tables, parses with the parser's own rules.
  std::string text = "value = ";
  text += literal;
  text += '\n';
  // Interning copies the text into the document, and parse_into is given where that copy begins so
  // the new entry's texts point into the document.
  const document::Text copy = doc.intern(text);
  Result<TableId, document::ParseError> root = document::parse_into(doc, text, copy.begin, version);
  if (!root.ok()) {
    return Result<EntryId, Error>::failure(invalid_literal(literal, text, root.error()));
  }
  // A multi-line literal is parsed again from the text rewritten with the document's line breaks,
  // and that second root replaces the first.
  if (doc.line_break() != "\n" && literal.find('\n') != std::string_view::npos) {
    // Its line breaks as the document writes them; the text parses still.
    const std::string written = doc.with_line_breaks(text);
    const document::Text again = doc.intern(written);
    root = document::parse_into(doc, written, again.begin, version);
  }
  // A literal document that parses always holds the entry "value".
  return doc.find(root.value(), "value");
}

// Stops at the first index or selector: for a.b[0].c this gives {"a", "b"}.
std::vector<std::string> key_names(const Key& key) {
  std::vector<std::string> names;
  for (const Key::Segment& segment : key.segments()) {
    const auto* name = std::get_if<std::string>(&segment);
    if (name == nullptr) {
      break;
    }
    names.push_back(*name);
  }
  return names;
}

// Gives the text messages show for any segment kind, a plain key spelled as a key would be.
std::string selector_text(const Key::Segment& segment) {
  return std::visit(support::Overloaded{
                        [](const std::string& key) {
                          std::string out;
                          document::spell_key(key, out);
                          return out;
                        },
                        [](const Key::Index& index) {
                          // Index -1 shows as "[-1]".
                          std::string out = "[";
                          out += std::to_string(index.at);
                          out += ']';
                          return out;
                        },
                        [](const Key::Match& match) {
                          // Key {"a", "b"} with literal 1 shows as "[a.b = 1]", the literal as it
                          // was given.
                          std::string out = "[";
                          for (std::size_t i = 0; i < match.key.size(); ++i) {
                            if (i != 0) {
                              out += '.';
                            }
                            document::spell_key(match.key[i], out);
                          }
                          out += " = ";
                          out += match.literal;
                          out += ']';
                          return out;
                        },
                        [](const Key::Equal& equal) {
                          std::string out = "[= ";
                          out += equal.literal;
                          out += ']';
                          return out;
                        },
                    },
                    segment);
}

}  // namespace corvel::config_file
