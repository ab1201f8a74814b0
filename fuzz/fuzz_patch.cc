// A fuzzed text and patch list: on success the result parses, and for each set patch of a key
// path of keys alone that no later patch touches (same key path, a path above it or below it),
// read_value of its key path gives what the literal itself reads as (less its comment, and
// with LF for CR LF, where the key is inside an inline table; in the TOML key language also the
// literal and the old value's comment, or the literal's data laid out as the file lays out its
// arrays). The patches give the same text,
// or the same failure, when one more patch removes a root key that neither the text nor the
// patches hold: what a patch does not reach is written as it would be anyway; and the same as
// when the text is read whole, not for the patches' key paths alone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config_file/patch_read.h"
#include "corvel/config_file.hpp"
#include "document/parser.h"
#include "fuzz_util.h"

using corvel::config_file::Key;
using corvel::config_file::KeyedPatch;
using corvel::config_file::Patch;
using corvel::fuzz::check;

namespace {

// True when one of the key paths is the other or begins with it.
bool overlap(const std::vector<Key::Segment>& a, const std::vector<Key::Segment>& b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) {
      return false;
    }
  }
  return true;
}

// True for a key path of keys alone, which names one place.
bool names_only(const Key& key) {
  for (const Key::Segment& segment : key.segments()) {
    if (!std::holds_alternative<std::string>(segment)) {
      return false;
    }
  }
  return true;
}

// `text` with each CR LF as LF, as the writer ends the lines of a value inside an inline table.
std::string without_cr(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') {
      out += text[i];
    }
  }
  return out;
}

// The literal's value without the comment after it: inside an inline table or an array the
// comment has no line of its own to end, and is left out.
std::string source_of(const std::string& literal) {
  const std::string text = "value = " + literal + "\n";
  corvel::Result<corvel::document::Document> doc =
      corvel::document::parse_document(text, corvel::fuzz::kVersion);
  if (!doc.ok()) {
    return {};
  }
  const corvel::document::Document& d = doc.value();
  const corvel::document::Entry& entry = d.entry(d.find(d.root(), "value"));
  return std::string(d.view(corvel::document::value_texts(d, entry).source));
}

// True when `actual` is `expected` and then a comment: in the TOML key language, a set whose
// literal brings no comment keeps the old value's, which a scalar's text read back shows.
bool kept_comment(const std::optional<std::string>& actual,
                  const std::optional<std::string>& expected) {
#ifdef CORVEL_FUZZ_KEYS_TOML
  if (!actual || !expected || !actual->starts_with(*expected)) {
    return false;
  }
  const std::size_t hash = actual->find_first_not_of(" \t", expected->size());
  return hash != std::string::npos && (*actual)[hash] == '#';
#else
  (void)actual;
  (void)expected;
  return false;
#endif
}

// True when the value at `key` of `text` holds the data of `literal`: in the TOML key language
// a new array is laid out as the file lays out its arrays, which a text read back shows.
bool same_data(const std::string& text, const Key& key, const std::string& literal) {
#ifdef CORVEL_FUZZ_KEYS_TOML
  const auto actual = corvel::config_file::read_json(text, key, corvel::fuzz::kOptions);
  const auto expected = corvel::config_file::read_json("value = " + literal + "\n", Key("value"),
                                                       corvel::fuzz::kOptions);
  return actual.ok() && expected.ok() && actual.value() && actual.value() == expected.value();
#else
  (void)text;
  (void)key;
  (void)literal;
  return false;
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Records separated by NUL: the document, then patch arguments KEY=LITERAL ("-" removes).
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> records;
  for (std::size_t start = 0;;) {
    const std::size_t nul = input.find('\0', start);
    records.push_back(input.substr(start, nul - start));
    if (nul == std::string_view::npos) {
      break;
    }
    start = nul + 1;
  }
  std::vector<KeyedPatch> patches;
  for (std::size_t i = 1; i < records.size() && patches.size() < 64; ++i) {
    corvel::Result<KeyedPatch, corvel::config_file::Error> patch =
        corvel::config_file::patch_argument(records[i], corvel::fuzz::kOptions);
    if (patch.ok()) {
      patches.push_back(std::move(patch.value()));
    }
  }
  const corvel::Result<std::string, corvel::config_file::Error> result =
      corvel::config_file::patch_toml(records[0], patches, corvel::fuzz::kOptions);
  const corvel::Result<std::string, corvel::config_file::Error> read_whole =
      corvel::config_file::patch_toml_read_whole(records[0], patches, corvel::fuzz::kOptions);
  const corvel::Result<std::string, corvel::config_file::Error> read_for_edits =
      corvel::config_file::patch_toml_read_for_edits(records[0], patches, corvel::fuzz::kOptions);
  check(read_whole.ok() == read_for_edits.ok() &&
            (read_whole.ok() ? read_whole.value() == read_for_edits.value()
                             : read_whole.error().message == read_for_edits.error().message),
        "a patch read for its key paths writes what one read whole writes");
  const std::string missing = "\x01missing";
  const auto present =
      corvel::config_file::read_value(records[0], Key(missing), corvel::fuzz::kOptions);
  bool untouched = present.ok() && !present.value();
  for (const KeyedPatch& p : patches) {
    untouched = untouched &&
                (p.key.segments().empty() || p.key.segments().front() != Key::Segment(missing));
  }
  if (!patches.empty() && untouched) {
    std::vector<KeyedPatch> more = patches;
    more.push_back({Key(missing), Patch{Patch::Remove{}}});
    const corvel::Result<std::string, corvel::config_file::Error> whole =
        corvel::config_file::patch_toml(records[0], more, corvel::fuzz::kOptions);
    check(whole.ok() == result.ok() &&
              (result.ok() ? whole.value() == result.value()
                           : whole.error().message == result.error().message),
          "a patch writes what it does not reach as always");
  }
  if (!result.ok()) {
    check(!result.error().message.empty(), "a failure has a message");
    return 0;
  }
  check(corvel::document::parse_document(result.value(), corvel::fuzz::kVersion).ok(),
        "the patched text parses");
  for (std::size_t i = 0; i < patches.size(); ++i) {
    const auto* set = std::get_if<Patch::Set>(&patches[i].patch.action);
    if (set == nullptr || !names_only(patches[i].key)) {
      continue;
    }
    const std::vector<Key::Segment>& path = patches[i].key.segments();
    bool touched_later = false;
    for (std::size_t j = i + 1; j < patches.size() && !touched_later; ++j) {
      touched_later = overlap(path, patches[j].key.segments());
    }
    if (touched_later) {
      continue;
    }
    const auto expected =
        corvel::config_file::read_value("value = " + set->literal + "\n",
                                        corvel::config_file::Key("value"), corvel::fuzz::kOptions);
    const auto actual =
        corvel::config_file::read_value(result.value(), patches[i].key, corvel::fuzz::kOptions);
    check(expected.ok() && actual.ok() &&
              (actual.value() == expected.value() ||
               (actual.value() &&
                without_cr(*actual.value()) == without_cr(source_of(set->literal))) ||
               kept_comment(actual.value(), expected.value()) ||
               same_data(result.value(), patches[i].key, set->literal)),
          "a set key reads back as its literal");
  }
  return 0;
}
