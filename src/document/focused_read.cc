// The focused read: parse_for reads a text for a lookup of one key path. Every line is checked
// as always, but a key/value line of a single key that the path does not reach is not filed
// as an entry. Its key is kept, as its hash and the offset of its source, for the checks for
// repeated keys and for the lookups of later lines and headers; its value is read and dropped.
#include <algorithm>

#include "document/parser.h"
#include "document/parser_impl.h"
#include "document/scan.h"

namespace corvel::document {

void Parser::parse_left_out(std::size_t key_start, const ParsedKey& key) {
  // What an array or an inline table makes (inline tables and their entries, and the arrays
  // that hold them) is dropped again; a scalar makes nothing.
  std::size_t at = pos_ + 1;  // after the "="
  while (at < size_ && chars::is_blank(data_[at])) {
    ++at;
  }
  const bool makes = at < size_ && (data_[at] == '[' || data_[at] == '{');
  const Document::Builder::Mark mark = makes ? build_.mark() : Document::Builder::Mark{};
  std::uint32_t value_begin;
  parse_assigned_value(value_begin);
  end_value_line();
  if (makes) {
    build_.rollback(mark);
  }
  const std::string_view name = doc_.view(key.decoded);
  if (build_.find_filed(current_, name, key.hash) != kNone) {
    const std::string table = header_name();
    fail_duplicate(key_start, name, &table);
  }
  // Few lines are checked one by one; more in bulk, when the table's lines end.
  if (left_out_.size() - left_out_begin_ < kIndexThreshold) {
    for (std::size_t i = left_out_begin_; i < left_out_.size(); ++i) {
      if (left_out_[i].hash == key.hash && key_at(left_out_[i].entry) == name) {
        const std::string table = header_name();
        fail_duplicate(key_start, name, &table);
      }
    }
  }
  left_out_.push_back({key.hash, key.source_begin});
}

std::string_view Parser::key_at(std::uint32_t offset) {
  const std::string_view source(data_ + (offset - base_),
                                scan::key({data_, size_}, offset - base_) - (offset - base_));
  if (source[0] != '"' && source[0] != '\'') {
    return source;
  }
  const std::string_view inside = source.substr(1, source.size() - 2);
  if (source[0] == '\'' || inside.find('\\') == std::string_view::npos) {
    return inside;
  }
  key_scratch_.clear();
  decode_string_into(source, key_scratch_);
  return key_scratch_;
}

void Parser::keep_left_out() {
  const std::size_t count = left_out_.size() - left_out_begin_;
  if (count > kIndexThreshold) {
    // Sorted by hash, which the lookups of later headers search.
    const std::uint32_t repeated = KeyIndex::first_repeat_of_sources(
        left_out_, left_out_begin_, [&](std::uint32_t offset) { return key_at(offset); });
    if (repeated != kNone) {
      const std::string table = header_name();
      const std::string key(key_at(repeated));
      fail_duplicate(repeated - base_, key, &table);
    }
  }
  if (left_out_ranges_.size() <= current_.value()) {
    const std::size_t from = left_out_ranges_.size();
    left_out_ranges_.resize(current_.value() + 1);
    std::fill(left_out_ranges_.begin() + from, left_out_ranges_.end(), LeftOutRange{0, 0});
  }
  left_out_ranges_[current_.value()] = {static_cast<std::uint32_t>(left_out_begin_),
                                        static_cast<std::uint32_t>(left_out_.size())};
  left_out_begin_ = left_out_.size();
}

EntryId Parser::find_left_out(TableId table, const ParsedKey& key) {
  if (table == current_ && left_out_.size() - left_out_begin_ > kIndexThreshold) {
    // A line looks into the many lines of its own table left out so far: they are checked
    // and sorted now, and the table's later lines are filed as entries.
    flush_left_out();
    current_leaves_out_ = false;
  }
  std::size_t begin = left_out_begin_;
  std::size_t end = left_out_.size();
  if (table != current_ || begin == end) {
    if (table.value() >= left_out_ranges_.size()) {
      return kNone;
    }
    begin = left_out_ranges_[table.value()].begin;
    end = left_out_ranges_[table.value()].end;
  }
  const std::string_view name = doc_.view(key.decoded);
  if (end - begin > kIndexThreshold) {
    const PendingKey* first = left_out_.data() + begin;
    const PendingKey* last = left_out_.data() + end;
    const PendingKey* at = std::lower_bound(
        first, last, key.hash, [](const PendingKey& k, std::uint32_t h) { return k.hash < h; });
    for (; at != last && at->hash == key.hash; ++at) {
      if (key_at(at->entry) == name) {
        left_out_hit_ = at->entry;
        return kLeftOut;
      }
    }
    return kNone;
  }
  for (std::size_t i = begin; i < end; ++i) {
    if (left_out_[i].hash == key.hash && key_at(left_out_[i].entry) == name) {
      left_out_hit_ = left_out_[i].entry;
      return kLeftOut;
    }
  }
  return kNone;
}

Kind Parser::left_out_kind(std::uint32_t key_offset) const {
  // The line parsed: its value follows the key, blanks and "=".
  const std::string_view text(data_, size_);
  std::size_t at = scan::blanks(text, scan::key(text, key_offset - base_));
  at = scan::blanks(text, at + 1);
  return scan::kind(text, at, scan::value(text, at));
}

void Parser::mark_member(TableListId list, TableId member) {
  if (!focused_) {
    return;
  }
  if (member_mark_.list == list) {
    // The lines of the tables since are checked already (their ends came before this header),
    // and every one of those tables is the member before or beneath it: made after it.
    left_out_.truncate(member_mark_.left_out);
    left_out_begin_ = left_out_.size();
    if (left_out_ranges_.size() > member_mark_.member.value()) {
      left_out_ranges_.truncate(member_mark_.member.value());
    }
  }
  member_mark_ = {list, member, left_out_.size()};
}

}  // namespace corvel::document
