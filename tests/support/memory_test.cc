#include "support/memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace corvel::support {
namespace {

constexpr std::size_t kMegabyte = std::size_t{1} << 20;

// Whether every page of [block, block + size) is mapped: mincore fails on an unmapped one.
bool mapped(void* block, std::size_t size) {
  std::vector<unsigned char> pages(size / 4096 + 1);
  return mincore(block, size, pages.data()) == 0;
}

// The part of a block's size in whole huge pages: a large block may begin with a few small
// pages more.
std::size_t huge_pages_of(std::size_t size) {
  return size / (2 * kMegabyte) * (2 * kMegabyte);
}

// A block of `size` bytes and the size it really has.
struct Block {
  void* data;
  std::size_t size;
};

Block allocate(std::size_t size) {
  void* data = allocate_block(size);
  return {data, size};
}

void release(Block block) {
  free_block(block.data, block.size);
}

TEST(KeptBlocks, ServeTheNextAllocationThatFits) {
  release_kept_blocks();
  const Block four = allocate(3 * kMegabyte);
  const Block ten = allocate(9 * kMegabyte);
  ASSERT_EQ(huge_pages_of(four.size), 4 * kMegabyte);
  ASSERT_EQ(huge_pages_of(ten.size), 10 * kMegabyte);
  release(ten);
  release(four);
  EXPECT_EQ(kept_block_bytes(), four.size + ten.size);
  EXPECT_TRUE(mapped(four.data, four.size));

  // The smallest kept block that holds the request, reported at its own size.
  const Block again = allocate(2 * kMegabyte);
  EXPECT_EQ(again.data, four.data);
  EXPECT_EQ(again.size, four.size);
  // A block more than twice the request is left for a request of its own size.
  const Block small = allocate(3 * kMegabyte);
  EXPECT_NE(small.data, ten.data);
  EXPECT_EQ(huge_pages_of(small.size), 4 * kMegabyte);
  const Block large = allocate(8 * kMegabyte + 1);
  EXPECT_EQ(large.data, ten.data);
  EXPECT_EQ(large.size, ten.size);
  EXPECT_EQ(kept_block_bytes(), 0u);

  // Blocks from malloc go back to malloc.
  const Block tiny = allocate(kMegabyte - 1);
  release(tiny);
  EXPECT_EQ(kept_block_bytes(), 0u);

  release(again);
  release(small);
  release(large);
  release_kept_blocks();
  EXPECT_EQ(kept_block_bytes(), 0u);
  EXPECT_FALSE(mapped(large.data, large.size));
}

TEST(KeptBlocks, StayWithinTheirLimits) {
  release_kept_blocks();
  // A block over the limit goes back to the system at once.
  const Block huge = allocate(kKeptBlockLimit + 1);
  release(huge);
  EXPECT_FALSE(mapped(huge.data, huge.size));
  EXPECT_EQ(kept_block_bytes(), 0u);

  // Blocks freed past the limit of bytes push out the oldest kept ones.
  std::vector<Block> blocks;
  for (std::size_t held = 0; held <= kKeptBytesLimit; held += kKeptBlockLimit) {
    blocks.push_back(allocate(kKeptBlockLimit));
  }
  for (const Block& block : blocks) {
    release(block);
    EXPECT_LE(kept_block_bytes(), kKeptBytesLimit);
  }
  EXPECT_FALSE(mapped(blocks.front().data, blocks.front().size));
  EXPECT_TRUE(mapped(blocks.back().data, blocks.back().size));
  const Block newest = allocate(kKeptBlockLimit);
  EXPECT_EQ(newest.data, blocks.back().data);
  release(newest);
  release_kept_blocks();
  EXPECT_FALSE(mapped(newest.data, newest.size));
}

TEST(KeptBlocks, GoBackAtOnceWhenKeepingIsOff) {
  release_kept_blocks();
  keep_freed_blocks(false);
  const Block block = allocate(3 * kMegabyte);
  release(block);
  EXPECT_EQ(kept_block_bytes(), 0u);
  EXPECT_FALSE(mapped(block.data, block.size));
  keep_freed_blocks(true);
  const Block kept = allocate(3 * kMegabyte);
  release(kept);
  EXPECT_EQ(kept_block_bytes(), kept.size);
  release_kept_blocks();
}

TEST(KeptBlocks, GoToOneThreadAtATime) {
  release_kept_blocks();
  // Each thread marks its block and checks the marks before it frees the block: a block handed
  // to two threads at once would carry the other one's marks.
  constexpr int kThreads = 8;
  constexpr int kRounds = 500;
  const std::size_t sizes[] = {kMegabyte, 2 * kMegabyte, 3 * kMegabyte, 6 * kMegabyte};
  std::vector<int> foreign_marks(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const Block block = allocate(sizes[(t + round) % 4]);
        const std::uint64_t mark = static_cast<std::uint64_t>(t) << 32 | round;
        auto* words = static_cast<std::uint64_t*>(block.data);
        const std::size_t last = block.size / sizeof(std::uint64_t) - 1;
        for (const std::size_t i : {std::size_t{0}, last / 2, last}) {
          words[i] = mark;
        }
        std::this_thread::yield();
        for (const std::size_t i : {std::size_t{0}, last / 2, last}) {
          foreign_marks[t] += words[i] != mark ? 1 : 0;
        }
        release(block);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(foreign_marks, std::vector<int>(kThreads, 0));
  EXPECT_LE(kept_block_bytes(), kKeptBytesLimit);
  release_kept_blocks();
}

}  // namespace
}  // namespace corvel::support
