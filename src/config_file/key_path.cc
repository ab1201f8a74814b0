#include "config_file/key_path.h"

#include <type_traits>
#include <utility>

#include "config_file/errors.h"
#include "corvel/config_file.hpp"

namespace corvel::config_file {

using document::Entry;
using document::Kind;
using document::kNone;

std::vector<std::string_view> split_key_path(std::string_view key) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start <= key.size()) {
    std::size_t dot = key.find('.', start);
    if (dot == std::string_view::npos) {
      dot = key.size();
    }
    if (dot > start) {
      segments.push_back(key.substr(start, dot - start));
    }
    start = dot + 1;
  }
  return segments;
}

namespace {

// The one walk, for a document that may be changed (Walk::Make) or not.
template <typename Doc>
Walked walk_from_root(Doc& doc, std::span<const std::string_view> segments, Walk how) {
  std::uint32_t table = doc.root();
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const std::uint32_t id = doc.find(table, segments[i]);
    if (id == kNone) {
      if constexpr (!std::is_const_v<Doc>) {
        if (how == Walk::Make) {
          table = doc.put_new_table(table, doc.get_for_writing(table, segments[i]));
          continue;
        }
      }
      return {kNone, i, true};
    }
    const Entry& entry = doc.entry(id);
    if (entry.kind != Kind::Table && !(how == Walk::Read && entry.kind == Kind::InlineTable)) {
      return {kNone, i, false};
    }
    table = entry.ref;
  }
  return {table, Walked::npos, false};
}

}  // namespace

Walked walk(const document::Document& doc, std::span<const std::string_view> segments, Walk how) {
  return walk_from_root(doc, segments, how);
}

Walked walk(document::Document& doc, std::span<const std::string_view> segments, Walk how) {
  return walk_from_root(doc, segments, how);
}

Key::Key(std::string_view dotted) {
  for (std::string_view segment : split_key_path(dotted)) {
    segments_.emplace_back(segment);
  }
}

Key Key::from_segments(std::vector<std::string> segments) {
  Key key;
  key.segments_ = std::move(segments);
  return key;
}

Result<KeyedPatch, Error> patch_argument(std::string_view argument) {
  const std::size_t equals = argument.find('=');
  if (equals == std::string_view::npos) {
    return Result<KeyedPatch, Error>::failure(bad_argument(argument));
  }
  const std::string_view literal = argument.substr(equals + 1);
  Patch edit = literal == "-" ? Patch{Patch::Remove{}} : Patch{Patch::Set{std::string(literal)}};
  return KeyedPatch{Key(argument.substr(0, equals)), std::move(edit)};
}

std::vector<std::string_view> segment_views(const Key& key) {
  return std::vector<std::string_view>(key.segments().begin(), key.segments().end());
}

}  // namespace corvel::config_file
