// The focused read: parse_for reads a text for a lookup of one key path. Every line is checked
// as always, but what the path does not reach (neither on its way nor inside the table or value
// it names) is not filed: a key/value line, a table or an array of tables off the path leaves
// only its path, a 64-bit hash of its keys, in one flat array. Once the text is read, the array
// is sorted and every path checked against the others there: a repeated key, a table defined
// twice, a value that a later key goes through. Where they do not agree, or the text fails, the
// whole text is read again as parse does, which tells the fault and its message exactly (or, for
// the few legal texts that need the order of their lines to tell, the document).
#include <algorithm>
#include <bit>

#include "document/parser.h"
#include "document/parser_impl.h"

namespace corvel::document {
namespace {

// Sorts [first, last), whose bits above `sorted_below` are all the same, in place: by buckets
// of the next bits, about 32 paths to a bucket, then each bucket alike.
void sort_paths(std::uint64_t* first, std::uint64_t* last, int sorted_below) {
  const std::size_t count = static_cast<std::size_t>(last - first);
  if (count <= 16) {
    // The few paths of a small text, or of a bucket.
    for (std::uint64_t* at = first + std::min<std::size_t>(count, 1); at != last; ++at) {
      const std::uint64_t path = *at;
      std::uint64_t* to = at;
      for (; to != first && path < to[-1]; --to) {
        *to = to[-1];
      }
      *to = path;
    }
    return;
  }
  if (count <= 64 || sorted_below <= 0) {
    std::sort(first, last);
    return;
  }
  const int bits =
      std::min(sorted_below, std::clamp(static_cast<int>(std::bit_width(count / 32)), 1, 11));
  const int shift = sorted_below - bits;
  const std::size_t buckets = std::size_t{1} << bits;
  const auto digit = [shift, buckets](std::uint64_t path) {
    return static_cast<std::size_t>(path >> shift) & (buckets - 1);
  };
  std::size_t next[(1 << 11) + 1];
  std::fill(next, next + buckets + 1, 0);
  for (const std::uint64_t* at = first; at != last; ++at) {
    ++next[digit(*at) + 1];
  }
  for (std::size_t b = 1; b <= buckets; ++b) {
    next[b] += next[b - 1];
  }
  std::size_t ends[1 << 11];
  std::copy(next + 1, next + buckets + 1, ends);
  for (std::size_t b = 0; b < buckets; ++b) {
    while (next[b] < ends[b]) {
      std::uint64_t path = first[next[b]];
      // Carry the path to its bucket, taking the one found there along, until one belongs here.
      for (std::size_t home = digit(path); home != b; home = digit(path)) {
        std::swap(path, first[next[home]++]);
      }
      first[next[b]++] = path;
    }
  }
  std::size_t from = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    sort_paths(first + from, first + ends[b], shift);
    from = ends[b];
  }
}

}  // namespace

std::size_t Parser::keys_on_path(std::uint8_t where, std::size_t first_key) const {
  std::size_t on = 0;
  for (std::size_t i = first_key; i < keys_.size(); ++i) {
    where = focus_after(where, doc_.view(keys_[i].decoded), keys_[i].hash64);
    if (where == kOff) {
      break;
    }
    ++on;
  }
  return on;
}

void Parser::keep_path(std::uint64_t path, PathKind kind) {
  const std::uint64_t bare = path & ~kKindBits;
  const std::uint64_t kept = bare | static_cast<std::uint64_t>(kind);
  std::uint64_t& recent = recent_[(path >> 3) & (recent_.size() - 1)];
  // A table implied or extended again needs no second path; nor does one implied through a
  // table that a dotted key made, in which order that is legal.
  if ((kind == PathKind::Implied || kind == PathKind::Dotted) &&
      (recent == kept || (kind == PathKind::Implied &&
                          recent == (bare | static_cast<std::uint64_t>(PathKind::Dotted))))) {
    return;
  }
  recent = kept;
  paths_.push_back(kept);
}

void Parser::parse_left_out(std::uint64_t path, std::size_t first_key, const ParsedKey* key) {
  // The lines of a section off the path are checked when it ends; others at the end.
  const auto keep = [&](std::uint64_t kept, PathKind kind) {
    if (off_section_) {
      staged_.push_back((kept & ~kKindBits) | static_cast<std::uint64_t>(kind));
    } else {
      keep_path(kept, kind);
    }
  };
  if (whole_sections_ && off_section_ && key == nullptr) {
    left_out_keys_as_read(path, first_key);
  }
  if (key != nullptr) {
    keep(path_of(path, *key), PathKind::Value);
  } else {
    for (std::size_t i = first_key; i + 1 < keys_.size(); ++i) {
      path = path_of(path, keys_[i]);
      keep(path, PathKind::Dotted);
    }
    keep(path_of(path, keys_.back()), PathKind::Value);
  }
  // What an array or an inline table makes (inline tables and their entries, and the arrays
  // that hold them) is dropped again; a scalar makes nothing.
  std::size_t at = pos_ + 1;  // after the "="
  while (at < size_ && chars::is_blank(data_[at])) {
    ++at;
  }
  const bool makes = at < size_ && (data_[at] == '[' || data_[at] == '{');
  const Document::Builder::Mark mark = makes ? build_.mark() : Document::Builder::Mark{};
  std::uint32_t value_begin;
  const ParsedValue value = parse_assigned_value(value_begin);
  if (whole_sections_ && !is_scalar(value.kind) && (value.flags & kVerbatim) == 0) {
    disagree();  // the writer writes its text anew, and so the section's
  }
  end_value_line();
  if (makes) {
    build_.rollback(mark);
  }
}

void Parser::close_off_section() {
  if (!off_section_ || staged_.empty()) {
    return;
  }
  if (staged_.size() <= 8) {
    // The few lines of most sections.
    for (std::size_t i = 1; i < staged_.size(); ++i) {
      for (std::size_t j = i; j > 0 && staged_[j] < staged_[j - 1]; --j) {
        std::swap(staged_[j], staged_[j - 1]);
      }
    }
  } else {
    sort_paths(staged_.data(), staged_.data() + staged_.size(), 64);
  }
  // Only a dotted-key table may come again among the lines of one section.
  const std::uint64_t dotted = static_cast<std::uint64_t>(PathKind::Dotted);
  for (std::size_t i = 1; i < staged_.size(); ++i) {
    if ((staged_[i] & ~kKindBits) == (staged_[i - 1] & ~kKindBits) &&
        ((staged_[i] & kKindBits) != dotted || (staged_[i - 1] & kKindBits) != dotted)) {
      disagree();
    }
  }
  if (section_path_ != kNoPath) {
    paths_[section_path_] =
        (paths_[section_path_] & ~kKindBits) | static_cast<std::uint64_t>(PathKind::Filled);
  } else {
    keep_path(off_path_, PathKind::Filled);
  }
  RecentSection& recent = recent_sections_[next_recent_];
  next_recent_ = (next_recent_ + 1) % kRecentSections;
  recent.path = off_path_;
  recent.set = true;
  // Copied, so that both keep their room for the next sections.
  recent.assign(staged_);
  staged_.clear();
  recent_bits_ = 0;
  for (const RecentSection& section : recent_sections_) {
    recent_bits_ |= section.set ? recent_bit(section.path) : 0;
  }
}

bool Parser::through_recent(std::uint64_t table, std::uint64_t next) const {
  if ((recent_bits_ & recent_bit(table)) == 0) {
    return false;
  }
  for (const RecentSection& recent : recent_sections_) {
    if (recent.set && recent.path == table) {
      const std::uint64_t bare = next & ~kKindBits;
      const std::span<const std::uint64_t> lines = recent.lines();
      const auto at = std::lower_bound(lines.begin(), lines.end(), bare);
      if (at != lines.end() && (*at & ~kKindBits) == bare) {
        disagree();  // a value, or a dotted-key table, of one of its lines
      }
      return true;
    }
  }
  return false;
}

void Parser::file_left_out_header(TableId table, std::size_t on, bool array) {
  const std::size_t count = keys_.size();
  std::uint64_t path = path_of(table_path(table), keys_[on]);
  bool walked = false;
  implied_count_ = 0;
  for (std::size_t i = on; i + 1 < count; ++i) {
    // `path` is of keys_[i], a table the header goes through.
    if (!off_arrays_.empty()) {
      const auto list = off_arrays_.find(path);
      if (list != off_arrays_.end()) {
        // A header goes on into the last member.
        walked = walked || (member_mark_.set && path == member_mark_.list);
        path = member_path(path, list->second);
      }
    }
    const std::uint64_t next = path_of(path, keys_[i + 1]);
    if (!through_recent(path, next)) {
      implied_[implied_count_++] = path;
    }
    path = next;
  }
  const auto keep_implied = [&] {
    for (std::size_t i = 0; i < implied_count_; ++i) {
      keep_path(implied_[i], PathKind::Implied);
    }
  };
  section_path_ = kNoPath;
  if (array) {
    const auto [list, made] = off_arrays_.try_emplace(path, 0);
    if (made) {
      keep_implied();
      keep_path(path, PathKind::Array);
    } else {
      ++list->second;
      if (member_mark_.set && member_mark_.list == path) {
        // Every table since is the member before or beneath it, and nothing can reach them
        // again: their paths are checked against each other now, and go.
        if (!paths_agree(paths_.data() + member_mark_.paths, paths_.data() + paths_.size())) {
          disagree();
        }
        paths_.truncate(member_mark_.paths);
      }
      keep_implied();
    }
    off_path_ = member_path(path, list->second);
    member_mark_ = {path, off_path_, paths_.size(), true};
  } else {
    keep_implied();
    section_path_ = paths_.size();
    keep_path(path, PathKind::Header);
    off_path_ = path;
    if (!walked) {
      member_mark_.set = false;
    }
  }
  off_section_ = true;
  current_ = kNone;
}

bool Parser::paths_agree() {
  return paths_agree(paths_.data(), paths_.data() + paths_.size());
}

bool Parser::paths_agree(std::uint64_t* first, std::uint64_t* last) {
  sort_paths(first, last, 64);
  const std::size_t count = static_cast<std::size_t>(last - first);
  const auto kind = [&](std::size_t at) { return static_cast<PathKind>(first[at] & kKindBits); };
  for (std::size_t i = 0; i < count;) {
    const std::uint64_t bare = first[i] & ~kKindBits;
    std::size_t end = i + 1;
    while (end < count && (first[end] & ~kKindBits) == bare) {
      ++end;
    }
    if (end - i > 1) {
      // Sorted by kind within the path: Implied, Header, Filled, Dotted, Value, Array. Legal
      // repeats are a table implied any number of times and defined at most once (with no
      // lines: those of a Filled one were checked only against the headers soon after), a
      // dotted-key table extended again, and the members of an array of tables.
      const PathKind head = kind(i);
      const PathKind tail = kind(end - 1);
      const bool implied = head == PathKind::Implied &&
                           (tail == PathKind::Implied ||
                            (tail == PathKind::Header && kind(end - 2) == PathKind::Implied));
      const bool same = head == tail && (head == PathKind::Dotted || head == PathKind::Array);
      if (!implied && !same) {
        return false;
      }
    }
    i = end;
  }
  return true;
}

}  // namespace corvel::document
