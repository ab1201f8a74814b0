// The read for edits: parse_for_edits reads a text for a patch of several key paths. The
// sections (a header and its lines) of the tables the paths enter are filed whole, the root's
// too, so that an edit finds there all it finds after parse; every other section is checked as
// the read for one lookup checks what it leaves out, leaving only hashed paths, and the writer
// copies its bytes. Where that cannot tell a fault or a legal text apart, or the text fails,
// the whole text is read again as parse does.
#include <cstring>
#include <iterator>

#include "document/parser.h"
#include "document/parser_impl.h"

namespace corvel::document {

bool Parser::focus_on_edits(std::span<const std::vector<std::string>> paths) {
  std::vector<std::string> keys(1);
  std::vector<FocusNode> nodes(1);
  for (const std::vector<std::string>& path : paths) {
    if (path.empty()) {
      return false;  // the whole document
    }
    std::uint8_t at = 0;
    for (const std::string& key : path) {
      if (nodes[at].end) {
        break;  // within a table another path names
      }
      std::uint8_t child = nodes[at].child;
      while (child != kOff && keys[child] != key) {
        child = nodes[child].sibling;
      }
      if (child == kOff) {
        if (nodes.size() >= kInside) {
          return false;
        }
        child = static_cast<std::uint8_t>(nodes.size());
        nodes.push_back({kOff, nodes[at].child, false});
        keys.push_back(key);
        nodes[at].child = child;
      }
      at = child;
    }
    // Everything beneath a table a path names is filed.
    nodes[at].end = true;
    nodes[at].child = kOff;
  }
  focused_ = true;
  whole_sections_ = true;
  trie_keys_ = std::move(keys);
  focus_ = trie_keys_;
  focus_hashes_.clear();
  for (const std::string& key : trie_keys_) {
    focus_hashes_.push_back(hash_key64(key));
  }
  trie_ = std::move(nodes);
  recent_.assign(std::clamp<std::size_t>(std::bit_ceil(size_ / 256), 16, 65536), ~std::uint64_t{0});
  return true;
}

void Parser::leave_section(TableId below, std::size_t on, std::uint32_t begin) {
  if (left_out_begin_ == kNone) {
    left_out_begin_ = begin;
  }
  const std::uint64_t path = path_of(table_path(below), keys_[on]);
  std::uint64_t& seen = children_seen_[(path >> 7) % std::size(children_seen_)];
  if (seen != path) {
    seen = path;
    left_children_.push_back({below, keys_[on].decoded});
  }
}

void Parser::left_out_keys_as_read(std::uint64_t path, std::size_t first_key) {
  if (lines_section_ != off_path_) {
    lines_section_ = off_path_;
    dotted_made_.clear();
    last_line_.clear();
  }
  if (staged_.size() != dotted_end_) {
    // A line of one key came between, whose entry is the last of the section's table.
    last_line_.clear();
  }
  // A dotted key goes through tables: one that an earlier line made, and that is not the last
  // entry of its table, is brought together with that line.
  bool same = true;
  std::size_t level = 0;
  for (std::size_t i = first_key; i + 1 < keys_.size(); ++i, ++level) {
    path = path_of(path, keys_[i]);
    same = same && level < last_line_.size() && last_line_[level] == path;
    if (!same && !dotted_made_.insert(path).second) {
      disagree();
    }
    if (level < last_line_.size()) {
      last_line_[level] = path;
    } else {
      last_line_.push_back(path);
    }
  }
  last_line_.resize(level);
  last_line_.push_back(path_of(path, keys_.back()));
  // Each key of the line leaves one path among the section's.
  dotted_end_ = staged_.size() + (keys_.size() - first_key);
}

bool Parser::children_left_out() const {
  for (const LeftOutChild& child : left_children_) {
    if (doc_.find(child.table, doc_.view(child.key)) != kNone) {
      return false;
    }
  }
  return true;
}

Result<Document, ParseError> parse_for_edits(std::string_view text, TomlVersion version,
                                             std::span<const std::vector<std::string>> paths) {
  // The writer copies what was left out as it stands, which is what it would write for lines
  // that end in LF.
  if ((!text.empty() && text.back() != '\n') ||
      std::memchr(text.data(), '\r', text.size()) != nullptr) {
    return parse(text, version);
  }
  Document doc(text, version);
  Parser parser(doc, text, 0, version);
  if (!parser.focus_on_edits(paths)) {
    return parse(text, version);
  }
  parser.reserve_parts();
  try {
    const TableId root = parser.parse_root();
    if (!parser.left_out_agrees()) {
      return parse(text, version);
    }
    parser.finish_document(root);
  } catch (Failure&) {
    // The fault, and its message, may lie in what was left out.
    return parse(text, version);
  }
  return doc;
}

}  // namespace corvel::document
