#include "support/memory.h"

#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#if defined(__SANITIZE_ADDRESS__)
#define CORVEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVEL_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(CORVEL_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace corvel::support {
namespace {

// WebAssembly memory is one linear block with no pages to map or advise: there every block
// comes from malloc.
#if defined(__EMSCRIPTEN__)
constexpr bool kMapsBlocks = false;
#else
constexpr bool kMapsBlocks = true;
#endif

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a block comes from malloc: mapping it would cost more than touching it.
constexpr std::size_t kMappedThreshold = std::size_t{1} << 20;
// From this size on a block is advised for huge pages. A huge page is resident from its first
// touch, so a smaller block, of which little may be used, is better off with small pages.
constexpr std::size_t kHugeThreshold = std::size_t{2} << 20;
// From this size on a block begins with kSmallHead bytes of small pages before its first huge
// page: the model reserves upper bounds, and of a large reservation a read often uses a few
// entries only, which should not make a whole huge page resident.
constexpr std::size_t kHeadThreshold = std::size_t{4} << 20;
constexpr std::size_t kSmallHead = std::size_t{16} << 10;

// The part of a block's size in whole huge pages, without its small head.
constexpr std::size_t huge_part(std::size_t size) {
  return size / kHugePage * kHugePage;
}
// The most blocks kept at once. A document holds a handful of large arrays, so this is room
// for the blocks of a few calls in flight on different threads.
constexpr std::size_t kKeptBlocks = 16;
// A kept block serves a request of at least half its size: the model reserves upper bounds, so
// the same file asks for the same sizes every time, and a similar one for sizes near them.
constexpr std::size_t kReuseSlack = 2;

std::size_t round_up(std::size_t n, std::size_t to) {
  return (n + to - 1) / to * to;
}

struct Span {
  void* block;
  std::size_t size;
};

// What a call of KeptBlocks gives up, to be unmapped outside its lock: at most every kept
// block and the one being freed. Only the first `count` spans are set.
struct Released {
  std::array<Span, kKeptBlocks + 1> spans;
  std::size_t count = 0;
};

void unmap(const Released& released) noexcept {
  for (std::size_t i = 0; i < released.count; ++i) {
#if defined(CORVEL_ADDRESS_SANITIZER)
    // Memory mapped here later must not inherit the poison of a kept block.
    ASAN_UNPOISON_MEMORY_REGION(released.spans[i].block, released.spans[i].size);
#endif
    munmap(released.spans[i].block, released.spans[i].size);
  }
}

// A lock that an allocation or a free only tries: one that finds it taken goes to the system
// instead of waiting. It is held for a few dozen instructions, and in a child forked while
// another thread held it, it stays taken for good, which must not hang the child.
class TryLock {
 public:
  bool try_lock() noexcept { return !taken_.test_and_set(std::memory_order_acquire); }
  void unlock() noexcept { taken_.clear(std::memory_order_release); }

 private:
  std::atomic_flag taken_;
};

// The freed mapped blocks kept for reuse, oldest first, behind one lock, since the Python
// module runs the engine on several threads at once. Nothing is unmapped under the lock: an
// unmap of touched memory takes long enough to hold up the other threads.
class KeptBlocks {
 public:
  // Takes out the smallest kept block that holds `size` bytes (a multiple of kHugePage, which a
  // block passes by its small head, if it has one) without being more than kReuseSlack times
  // as large, the newest of equals, whose memory is likelier to be in the caches; sets `size`
  // to its size. Null when none fits.
  void* take(std::size_t& size) noexcept {
    const std::unique_lock<TryLock> lock(lock_, std::try_to_lock);
    if (!lock.owns_lock()) {
      return nullptr;
    }
    std::size_t best = count_;
    for (std::size_t i = 0; i < count_; ++i) {
      if (spans_[i].size >= size && huge_part(spans_[i].size) <= size * kReuseSlack &&
          (best == count_ || spans_[i].size <= spans_[best].size)) {
        best = i;
      }
    }
    if (best == count_) {
      return nullptr;
    }
    const Span taken = spans_[best];
    remove(best);
#if defined(CORVEL_ADDRESS_SANITIZER)
    ASAN_UNPOISON_MEMORY_REGION(taken.block, taken.size);
#endif
    size = taken.size;
    return taken.block;
  }

  // Keeps `span`, giving up the oldest kept blocks as far as the limits ask, or `span` itself
  // when its huge pages are over kKeptBlockLimit or the lock is taken; what is given up goes
  // to `released`.
  void keep(Span span, Released& released) noexcept {
    if (huge_part(span.size) > kKeptBlockLimit) {
      released.spans[released.count++] = span;
      return;
    }
    const std::unique_lock<TryLock> lock(lock_, std::try_to_lock);
    if (!lock.owns_lock()) {
      released.spans[released.count++] = span;
      return;
    }
#if defined(CORVEL_ADDRESS_SANITIZER)
    // A use of the block after its free is caught while it is kept, as the unmap would have.
    ASAN_POISON_MEMORY_REGION(span.block, span.size);
#endif
    while (count_ == kKeptBlocks || bytes() + span.size > kKeptBytesLimit) {
      released.spans[released.count++] = spans_[0];
      remove(0);
    }
    spans_[count_++] = span;
    bytes_.store(bytes() + span.size, std::memory_order_relaxed);
  }

  // Gives up every kept block to `released`, waiting for the lock.
  void drain(Released& released) noexcept {
    std::unique_lock<TryLock> lock(lock_, std::defer_lock);
    while (!lock.try_lock()) {
    }
    for (std::size_t i = 0; i < count_; ++i) {
      released.spans[released.count++] = spans_[i];
    }
    count_ = 0;
    bytes_.store(0, std::memory_order_relaxed);
  }

  std::size_t bytes() const noexcept {
    return bytes_.load(std::memory_order_relaxed);
  }

 private:
  void remove(std::size_t i) noexcept {
    bytes_.store(bytes() - spans_[i].size, std::memory_order_relaxed);
    for (std::size_t j = i + 1; j < count_; ++j) {
      spans_[j - 1] = spans_[j];
    }
    --count_;
  }

  TryLock lock_;
  std::array<Span, kKeptBlocks> spans_{};
  std::size_t count_ = 0;
  // Changed under the lock only; read without it.
  std::atomic<std::size_t> bytes_ = 0;
};

// Nothing runs at exit: the system takes back the kept blocks with the rest of the process.
static_assert(std::is_trivially_destructible_v<KeptBlocks>);
constinit KeptBlocks kept_blocks;
constinit std::atomic<bool> keeping = true;

// A new mapping of `rounded` bytes (a multiple of kHugePage), and of the small head in front
// of them when it has one; sets `size` to the block's whole size.
void* map_block(std::size_t rounded, std::size_t& size) {
  const std::size_t head = rounded >= kHeadThreshold ? kSmallHead : 0;
  // Map one huge page more than needed, so that a 2 MB-aligned start fits after the head, and
  // give back what is left over on either side at once.
  const std::size_t mapped = head + rounded + kHugePage;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) {
    throw std::bad_alloc();
  }
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = round_up(start + head, kHugePage);
  const std::uintptr_t first = aligned - head;
  if (first != start) {
    munmap(raw, first - start);
  }
  const std::uintptr_t end = start + mapped;
  if (end != aligned + rounded) {
    munmap(reinterpret_cast<void*>(aligned + rounded), end - (aligned + rounded));
  }
  if (rounded >= kHugeThreshold) {
    madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);
  }
  size = head + rounded;
  return reinterpret_cast<void*>(first);
}

}  // namespace

void* allocate_block(std::size_t& size) {
  if (size < kMappedThreshold || !kMapsBlocks) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
      throw std::bad_alloc();
    }
    return block;
  }
  std::size_t rounded = round_up(size, kHugePage);
  if (rounded <= kKeptBlockLimit) {
    if (void* block = kept_blocks.take(rounded)) {
#if defined(CORVEL_CHECKED_BLOCKS)
      // What the last owner wrote must not pass for this owner's data, nor for the zeros of a
      // fresh mapping: checked builds overwrite it, so that a test that reads before it writes
      // fails.
      std::memset(block, 0xA5, rounded);
#endif
      size = rounded;
      return block;
    }
  }
  return map_block(rounded, size);
}

void free_block(void* block, std::size_t size) noexcept {
  if (size < kMappedThreshold || !kMapsBlocks) {
    std::free(block);
    return;
  }
  Released released;
  if (keeping.load(std::memory_order_relaxed)) {
    kept_blocks.keep({block, size}, released);
  } else {
    released.spans[released.count++] = {block, size};
  }
  unmap(released);
}

std::size_t kept_block_bytes() noexcept {
  return kept_blocks.bytes();
}

void release_kept_blocks() noexcept {
  Released released;
  kept_blocks.drain(released);
  unmap(released);
}

void keep_freed_blocks(bool keep) noexcept {
  keeping.store(keep, std::memory_order_relaxed);
  if (!keep) {
    release_kept_blocks();
  }
}

void advise_huge_pages(void* data, std::size_t size) noexcept {
  if (size < kHugeThreshold || !kMapsBlocks) {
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
