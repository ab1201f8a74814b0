// IdOrder: ids in chunks, with a Fenwick tree of the chunks' sizes, for orders that edits
// change.
#include <algorithm>
#include <utility>
#include <vector>

#include "document/document.h"

namespace corvel::document {

IdOrder::IdOrder(std::vector<std::uint32_t> ids) : size_(static_cast<std::uint32_t>(ids.size())) {
  for (std::size_t at = 0; at < ids.size(); at += kChunk) {
    const std::size_t end = std::min(ids.size(), at + kChunk);
    chunks_.emplace_back(ids.begin() + static_cast<std::ptrdiff_t>(at),
                         ids.begin() + static_cast<std::ptrdiff_t>(end));
  }
  // Keeps one chunk even for no ids, so that `find` can always name the end of the last chunk as
  // the place to append.
  if (chunks_.empty()) {
    chunks_.emplace_back();
  }
  count_chunks();
}

void IdOrder::count_chunks() {
  const std::size_t n = chunks_.size();
  sums_.assign(n + 1, 0);
  for (std::size_t k = 1; k <= n; ++k) {
    sums_[k] += static_cast<std::uint32_t>(chunks_[k - 1].size());
    // Builds the Fenwick tree in one pass: each node passes its finished sum up to its parent k +
    // (k & -k), so sums_[k] covers the chunks in (k - lowbit(k), k].
    if (const std::size_t up = k + (k & (0 - k)); up <= n) {
      sums_[up] += sums_[k];
    }
  }
}

void IdOrder::resize_chunk(std::size_t c, int delta) {
  // Fenwick indices are 1-based, so chunk c is node c + 1.
  for (std::size_t k = c + 1; k < sums_.size(); k += k & (0 - k)) {
    sums_[k] = static_cast<std::uint32_t>(static_cast<std::int64_t>(sums_[k]) + delta);
  }
}

std::pair<std::size_t, std::size_t> IdOrder::find(std::uint32_t i) const {
  // Any position at or past the end maps to one past the last id of the last chunk, where `insert`
  // appends.
  if (i >= size_) {
    return {chunks_.size() - 1, chunks_.back().size()};
  }
  // The most chunks from the start that hold at most i ids: the next one holds position i.
  const std::size_t n = chunks_.size();
  std::size_t step = 1;
  while (step * 2 <= n) {
    step *= 2;
  }
  std::size_t c = 0;
  std::uint32_t left = i;
  // Example: chunk sizes 3, 2, 4 and i = 4. Step 2 skips, since sums_[2] = 5 > 4. Step 1 takes
  // sums_[1] = 3, giving c = 1 and left = 1: the second id of the second chunk.
  for (; step != 0; step /= 2) {
    if (c + step <= n && sums_[c + step] <= left) {
      c += step;
      left -= sums_[c];
    }
  }
  return {c, left};
}

std::uint32_t IdOrder::at(std::uint32_t i) const {
  const auto [c, k] = find(i);
  return chunks_[c][k];
}

void IdOrder::insert(std::uint32_t i, std::uint32_t id) {
  const auto [c, k] = find(i);
  std::vector<std::uint32_t>& chunk = chunks_[c];
  chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(k), id);
  ++size_;
  // A chunk over twice kChunk splits at kChunk, and the chunks after it shift, so the whole tree
  // is rebuilt.
  if (chunk.size() > 2 * kChunk) {
    std::vector<std::uint32_t> tail(chunk.begin() + kChunk, chunk.end());
    chunk.resize(kChunk);
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(tail));
    count_chunks();
  } else {
    resize_chunk(c, 1);
  }
}

void IdOrder::erase(std::uint32_t i) {
  const auto [c, k] = find(i);
  std::vector<std::uint32_t>& chunk = chunks_[c];
  chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(k));
  --size_;
  // An empty chunk goes unless it is the only one.
  if (chunk.empty() && chunks_.size() > 1) {
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
    count_chunks();
  } else {
    resize_chunk(c, -1);
  }
}

}  // namespace corvel::document
