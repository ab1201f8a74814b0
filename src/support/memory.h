// Memory for the large parts of a document: the model's arrays and the output buffer.
//
// On the machines this tool runs on, the first touch of a fresh 4 KB page costs about
// 3.5 ms per MB, while memory advised for transparent huge pages costs almost nothing. Large
// blocks therefore come from 2 MB-aligned anonymous mappings advised with MADV_HUGEPAGE; small
// ones from malloc, so that a run on a tiny file touches no huge page at all.
//
// Even a huge page costs its zeroing on first touch, and a mapping its system calls, so freed
// mapped blocks are kept for the next allocation, with their advice and their touched pages: a
// process that reads one document after another pays for fresh memory once. The blocks kept
// are bounded (kKeptBlockLimit, kKeptBytesLimit) and shared by all threads. A block taken from
// them holds whatever its last owner left there, as malloc's memory does: callers must treat
// it as uninitialised.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace corvel::support {

/// A freed mapped block larger than this is given back to the system at once, not kept.
inline constexpr std::size_t kKeptBlockLimit = std::size_t{32} << 20;
/// The most bytes of freed blocks kept at once; beyond it the oldest kept go back first.
inline constexpr std::size_t kKeptBytesLimit = std::size_t{64} << 20;

/// Allocates at least `size` bytes, uninitialised: a kept block where one fits, else fresh
/// memory. Never returns null (throws std::bad_alloc). `size` is rounded up in place to what
/// was really reserved. Safe to call from several threads at once.
void* allocate_block(std::size_t& size);
/// Frees a block from allocate_block, given the size it reported; a mapped block within the
/// limits is kept for reuse. Safe to call from several threads at once.
void free_block(void* block, std::size_t size) noexcept;
/// The bytes of freed blocks kept for reuse now.
std::size_t kept_block_bytes() noexcept;
/// Gives every kept block back to the system.
void release_kept_blocks() noexcept;
/// Whether freed blocks are kept for reuse (the default) or given back at once. A program
/// that makes one call and exits gains nothing from keeping them: a kept block stays
/// resident while the blocks that outgrew it are in use, so it turns keeping off.
void keep_freed_blocks(bool keep) noexcept;
/// Asks for huge pages on the untouched memory [data, data + size) when it is large enough
/// to hold one; harmless where the kernel refuses.
void advise_huge_pages(void* data, std::size_t size) noexcept;

/// A growable array of trivially copyable T, indexed by 32-bit numbers. Its storage comes from
/// allocate_block; reserving an upper bound up front costs nothing until the memory is used.
template <typename T>
class PodVector {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PodVector() = default;
  PodVector(const PodVector&) = delete;
  PodVector& operator=(const PodVector&) = delete;
  PodVector(PodVector&& other) noexcept { swap(other); }
  PodVector& operator=(PodVector&& other) noexcept {
    PodVector moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~PodVector() {
    if (data_ != nullptr) {
      free_block(data_, bytes_);
    }
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) {
    assert(i < size_);
    return data_[i];
  }
  const T& operator[](std::size_t i) const {
    assert(i < size_);
    return data_[i];
  }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& back() { return (*this)[size_ - 1]; }

  /// Makes room for `capacity` elements in all, without touching the new memory. Only a hint:
  /// when the address space is not there, the vector grows as it is filled instead.
  void reserve(std::size_t capacity) {
    if (capacity > capacity_) {
      try {
        grow_to(capacity);
      } catch (const std::bad_alloc&) {
      }
    }
  }
  /// Appends `value` and returns its index.
  std::size_t push_back(const T& value) {
    if (size_ == capacity_) {
      grow_to(capacity_ < 16 ? 16 : capacity_ * 2);
    }
    std::memcpy(static_cast<void*>(data_ + size_), &value, sizeof(T));
    return size_++;
  }
  /// Appends `count` elements from `values`.
  void append(const T* values, std::size_t count) {
    if (size_ + count > capacity_) {
      grow_to(std::max(size_ + count, capacity_ * 2));
    }
    if (count != 0) {
      std::memcpy(static_cast<void*>(data_ + size_), values, count * sizeof(T));
    }
    size_ += count;
  }
  /// Makes the size `size`; new elements are left uninitialised. A vector that had room
  /// grows by at least twice its room, so that growing it step by step costs linear time.
  void resize(std::size_t size) {
    if (size > capacity_) {
      reserve(std::max(size, capacity_ * 2));
      if (size > capacity_) {
        grow_to(size);
      }
    }
    size_ = size;
  }
  /// Drops the elements from `size` on.
  void truncate(std::size_t size) {
    assert(size <= size_);
    size_ = size;
  }

 private:
  void grow_to(std::size_t capacity) {
    std::size_t bytes = capacity * sizeof(T);
    T* grown = static_cast<T*>(allocate_block(bytes));
    if (size_ != 0) {
      std::memcpy(static_cast<void*>(grown), data_, size_ * sizeof(T));
    }
    if (data_ != nullptr) {
      free_block(data_, bytes_);
    }
    data_ = grown;
    bytes_ = bytes;
    capacity_ = bytes / sizeof(T);
  }

 public:
  /// Exchanges the contents of the two vectors.
  void swap_with(PodVector& other) noexcept { swap(other); }

 private:
  void swap(PodVector& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    std::swap(bytes_, other.bytes_);
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t bytes_ = 0;
};

}  // namespace corvel::support
