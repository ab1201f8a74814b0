// The hash of a decoded key, inline for the parser's loops over keys; everyone else calls
// hash_key64 (document.h), which gives the same. Private to the document layer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace corvel::document::key_hash {

/// One step over a word of the key: cheap, since the end mixes everything again.
inline std::uint64_t step(std::uint64_t h, std::uint64_t word) {
  h = (h ^ word) * 0x9E3779B97F4A7C15ULL;
  return h ^ (h >> 29);
}

/// Spreads every bit of `x` over all bits of the result (the finalizer of MurmurHash3), so
/// that the low bits, which pick an index slot, depend on every byte of the key.
inline std::uint64_t finish(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

/// The 64-bit hash of `key`: whole words, the last one overlapping the one before; short keys
/// in two loads at most.
inline std::uint64_t hash64(std::string_view key) {
  const auto load64 = [](const char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
  };
  const auto load32 = [](const char* at) {
    std::uint32_t word;
    std::memcpy(&word, at, 4);
    return std::uint64_t{word};
  };
  const char* p = key.data();
  const std::size_t n = key.size();
  std::uint64_t h = 0x243F6A8885A308D3ULL ^ n;
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      h = step(h, load64(p + i));
    }
    h = step(h, load64(p + n - 8));
  } else if (n >= 4) {
    h = step(h, load32(p) << 32 | load32(p + n - 4));
  } else if (n > 0) {
    h = step(h, std::uint64_t{static_cast<unsigned char>(p[0])} << 16 |
                    std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
                    static_cast<unsigned char>(p[n - 1]));
  }
  return finish(h);
}

}  // namespace corvel::document::key_hash
