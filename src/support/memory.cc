#include "support/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace corvel::support {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a block comes from malloc: mapping it would cost more than touching it.
constexpr std::size_t kMappedThreshold = std::size_t{1} << 20;
// From this size on a block is advised for huge pages. A huge page is resident from its first
// touch, so a smaller block, of which little may be used, is better off with small pages.
constexpr std::size_t kHugeThreshold = std::size_t{2} << 20;

std::size_t round_up(std::size_t n, std::size_t to) {
  return (n + to - 1) / to * to;
}

}  // namespace

void* allocate_block(std::size_t& size) {
  if (size < kMappedThreshold) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
      throw std::bad_alloc();
    }
    return block;
  }
  // Map one huge page more than needed, so that a 2 MB-aligned start fits, and give back the
  // unaligned head and tail at once.
  const std::size_t rounded = round_up(size, kHugePage);
  const std::size_t mapped = rounded + kHugePage;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) {
    throw std::bad_alloc();
  }
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = round_up(start, kHugePage);
  if (aligned != start) {
    munmap(raw, aligned - start);
  }
  const std::uintptr_t end = start + mapped;
  if (end != aligned + rounded) {
    munmap(reinterpret_cast<void*>(aligned + rounded), end - (aligned + rounded));
  }
  void* block = reinterpret_cast<void*>(aligned);
  if (rounded >= kHugeThreshold) {
    madvise(block, rounded, MADV_HUGEPAGE);
  }
  size = rounded;
  return block;
}

void free_block(void* block, std::size_t size) noexcept {
  if (size < kMappedThreshold) {
    std::free(block);
  } else {
    munmap(block, size);
  }
}

void advise_huge_pages(void* data, std::size_t size) noexcept {
  if (size < kHugeThreshold) {
    return;
  }
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = round_up(start, kHugePage);
  const std::uintptr_t last = (start + size) / kHugePage * kHugePage;
  if (last > first) {
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
}

}  // namespace corvel::support
