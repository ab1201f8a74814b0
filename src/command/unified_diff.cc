#include "command/unified_diff.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvel::command {
namespace {

constexpr std::size_t kContext = 3;
// The search for the fewest changes gives up past this many changed lines, or this many steps
// along the lines; a patch changes a few lines, so only a text rewritten all over gets there.
constexpr std::ptrdiff_t kMaxEdits = 2000;
constexpr std::uint64_t kMaxSteps = 20'000'000;

using Lines = std::vector<std::string_view>;
// One flag a line, whether it is removed from the old text or added in the new one, with a
// flag that is never set before the first line and after the last: line i has flag i + 1.
using Marks = std::vector<unsigned char>;

// The lines of a text, each with its line break; the last may have none.
Lines split_lines(std::string_view text) {
  Lines lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, next - at));
    at = next;
  }
  return lines;
}

// Marks the fewest lines of `a` and `b` to remove and add that turn `a` into `b`, by Myers'
// greedy walk of the edit graph: step d finds, on each diagonal k = x - y, the furthest point
// that d removals and additions reach. False, with nothing marked, past the budget.
bool mark_fewest(std::span<const std::string_view> a, std::span<const std::string_view> b,
                 std::span<unsigned char> removed, std::span<unsigned char> added) {
  const auto n = static_cast<std::ptrdiff_t>(a.size());
  const auto m = static_cast<std::ptrdiff_t>(b.size());
  const std::ptrdiff_t limit = std::min(n + m, kMaxEdits);
  const std::ptrdiff_t off = limit + 1;
  std::vector<std::int32_t> v(static_cast<std::size_t>(2 * limit + 3), 0);
  // The row of v for diagonals -d..d after each step d, one after the other: row d begins at
  // d * d.
  std::vector<std::int32_t> trace;
  std::uint64_t steps = 0;
  for (std::ptrdiff_t d = 0; d <= limit; ++d) {
    for (std::ptrdiff_t k = -d; k <= d; k += 2) {
      // From the diagonal above (an addition) or the one below (a removal), whichever got
      // further.
      std::ptrdiff_t x = k == -d || (k != d && v[off + k - 1] < v[off + k + 1])
                             ? v[off + k + 1]
                             : v[off + k - 1] + 1;
      std::ptrdiff_t y = x - k;
      while (x < n && y < m && a[x] == b[y]) {
        ++x;
        ++y;
        ++steps;
      }
      v[off + k] = static_cast<std::int32_t>(x);
      if (x >= n && y >= m) {
        // Back from the end, one removal or addition a step.
        for (std::ptrdiff_t e = d; e > 0; --e) {
          const std::int32_t* row = trace.data() + (e - 1) * (e - 1);
          const auto at = [&](std::ptrdiff_t diagonal) { return row[diagonal + e - 1]; };
          const std::ptrdiff_t here = x - y;
          const bool down = here == -e || (here != e && at(here - 1) < at(here + 1));
          const std::ptrdiff_t from = down ? here + 1 : here - 1;
          x = at(from);
          y = x - from;
          if (down) {
            added[y] = 1;
          } else {
            removed[x] = 1;
          }
        }
        return true;
      }
    }
    steps += static_cast<std::uint64_t>(d) + 1;
    if (steps > kMaxSteps) {
      return false;
    }
    trace.insert(trace.end(), v.begin() + (off - d), v.begin() + (off + d + 1));
  }
  return false;
}

// Moves each run of changed lines of `lines` along the identical lines around it, as `diff`
// does, so that runs join where they can and otherwise stand as late as they can, next to a
// run of the other text where one is in reach. `other` are the flags of the other text. The
// lines that change stay as many, so the changes are as few as before.
void shift_runs(const Lines& lines, Marks& marks, const Marks& other_marks) {
  unsigned char* changed = marks.data() + 1;
  const unsigned char* other = other_marks.data() + 1;
  const auto end = static_cast<std::ptrdiff_t>(lines.size());
  std::ptrdiff_t i = 0;
  std::ptrdiff_t j = 0;
  for (;;) {
    // To the next run, keeping `j` at the matching place of the other text.
    while (i < end && changed[i] == 0) {
      while (other[j++] != 0) {
      }
      ++i;
    }
    if (i == end) {
      return;
    }
    std::ptrdiff_t start = i;
    while (changed[++i] != 0) {
    }
    while (other[j] != 0) {
      ++j;
    }
    // Where the run, moved, last ends beside a run of the other text; `end` for nowhere.
    std::ptrdiff_t corresponding = end;
    std::ptrdiff_t length = 0;
    do {
      length = i - start;
      // Back while the line before the run equals its last line, joining runs before it.
      while (start > 0 && lines[start - 1] == lines[i - 1]) {
        changed[--start] = 1;
        changed[--i] = 0;
        while (changed[start - 1] != 0) {
          --start;
        }
        while (other[--j] != 0) {
        }
      }
      corresponding = other[j - 1] != 0 ? i : end;
      // Then forward while the line after it equals its first line, joining runs after it.
      while (i != end && lines[start] == lines[i]) {
        changed[start++] = 0;
        changed[i++] = 1;
        while (changed[i] != 0) {
          ++i;
        }
        while (other[++j] != 0) {
          corresponding = i;
        }
      }
    } while (length != i - start);
    // Back again to where it meets a run of the other text, if it met one.
    while (corresponding < i) {
      changed[--start] = 1;
      changed[--i] = 0;
      while (other[--j] != 0) {
      }
    }
  }
}

// A stretch of changed lines: old lines [old_begin, old_end) became new lines
// [new_begin, new_end).
struct Change {
  std::size_t old_begin;
  std::size_t old_end;
  std::size_t new_begin;
  std::size_t new_end;
};

// The changes in order. Between two of them the lines left are equal, pair by pair.
std::vector<Change> changes_of(const Marks& removed, const Marks& added) {
  std::vector<Change> changes;
  const std::size_t old_size = removed.size() - 2;
  const std::size_t new_size = added.size() - 2;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < old_size || j < new_size) {
    if (removed[i + 1] != 0 || added[j + 1] != 0) {
      Change change{i, i, j, j};
      while (removed[i + 1] != 0) {
        ++i;
      }
      while (added[j + 1] != 0) {
        ++j;
      }
      change.old_end = i;
      change.new_end = j;
      changes.push_back(change);
    } else {
      ++i;
      ++j;
    }
  }
  return changes;
}

void append_number(std::string& out, std::size_t n) {
  char digits[24];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, end);
}

// A hunk's range of lines: its first line counted from 1 (for no lines, the line before
// them), and its length unless it is 1.
void append_range(std::string& out, std::size_t begin, std::size_t count) {
  append_number(out, count == 0 ? begin : begin + 1);
  if (count != 1) {
    out += ',';
    append_number(out, count);
  }
}

void append_line(std::string& out, char mark, std::string_view line) {
  out += mark;
  out += line;
  if (line.back() != '\n') {
    out += "\n\\ No newline at end of file\n";
  }
}

}  // namespace

std::string unified_diff(std::string_view old, std::string_view now, std::string_view label) {
  std::string out;
  if (old == now) {
    return out;
  }
  const Lines a = split_lines(old);
  const Lines b = split_lines(now);
  // The lines that both texts begin and end with are no change.
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) {
    ++prefix;
  }
  std::size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    ++suffix;
  }
  Marks removed(a.size() + 2, 0);
  Marks added(b.size() + 2, 0);
  const std::span<unsigned char> removed_middle(removed.data() + 1 + prefix,
                                                a.size() - prefix - suffix);
  const std::span<unsigned char> added_middle(added.data() + 1 + prefix,
                                              b.size() - prefix - suffix);
  if (!mark_fewest(std::span(a).subspan(prefix, removed_middle.size()),
                   std::span(b).subspan(prefix, added_middle.size()), removed_middle,
                   added_middle)) {
    std::fill(removed_middle.begin(), removed_middle.end(), 1);
    std::fill(added_middle.begin(), added_middle.end(), 1);
  }
  shift_runs(a, removed, added);
  shift_runs(b, added, removed);
  const std::vector<Change> changes = changes_of(removed, added);

  out += "--- ";
  out += label;
  out += "\n+++ ";
  out += label;
  out += '\n';
  for (std::size_t first = 0; first < changes.size();) {
    // Changes whose contexts meet or overlap share a hunk.
    std::size_t last = first;
    while (last + 1 < changes.size() &&
           changes[last + 1].old_begin - changes[last].old_end <= 2 * kContext) {
      ++last;
    }
    const std::size_t before = std::min(kContext, changes[first].old_begin);
    const std::size_t old_begin = changes[first].old_begin - before;
    const std::size_t new_begin = changes[first].new_begin - before;
    const std::size_t after = std::min(kContext, a.size() - changes[last].old_end);
    const std::size_t old_end = changes[last].old_end + after;
    const std::size_t new_end = changes[last].new_end + after;
    out += "@@ -";
    append_range(out, old_begin, old_end - old_begin);
    out += " +";
    append_range(out, new_begin, new_end - new_begin);
    out += " @@\n";
    std::size_t i = old_begin;
    for (std::size_t c = first; c <= last; ++c) {
      for (; i < changes[c].old_begin; ++i) {
        append_line(out, ' ', a[i]);
      }
      for (; i < changes[c].old_end; ++i) {
        append_line(out, '-', a[i]);
      }
      for (std::size_t j = changes[c].new_begin; j < changes[c].new_end; ++j) {
        append_line(out, '+', b[j]);
      }
    }
    for (; i < old_end; ++i) {
      append_line(out, ' ', a[i]);
    }
    first = last + 1;
  }
  return out;
}

}  // namespace corvel::command
