// The unified diff against `diff -u` itself, over random edits of random texts.
#include "command/unified_diff.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "gtest/gtest.h"

namespace {

namespace fs = std::filesystem;
using corvel::command::unified_diff;

constexpr const char* kDiff = "/usr/bin/diff";

// What `diff -u` prints for the two texts, both files labelled "f".
std::string gnu_diff(const fs::path& dir, const std::string& old, const std::string& now) {
  std::ofstream(dir / "old", std::ios::binary) << old;
  std::ofstream(dir / "new", std::ios::binary) << now;
  corvel::test::Child child(
      {kDiff, "-u", "--label", "f", "--label", "f", dir / "old", dir / "new"});
  return child.finish().out;
}

// Texts of distinct lines, with a run of blank lines or two, as config files have, edited in a
// few places; each may lack its final line break.
TEST(UnifiedDiff, AgreesWithDiffU) {
  if (access(kDiff, X_OK) != 0) {
    GTEST_SKIP() << "needs " << kDiff;
  }
  std::string pattern = fs::path(::testing::TempDir()) / "corvel-diff-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  std::mt19937 random(20);
  const auto below = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  int fresh = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<std::string> lines;
    const std::size_t count = below(40);
    for (std::size_t i = 0; i < count; ++i) {
      lines.push_back(below(8) == 0 ? "\n" : "line " + std::to_string(fresh++) + "\n");
    }
    std::vector<std::string> edited = lines;
    for (std::size_t edits = below(5); edits > 0; --edits) {
      const std::string line = "new " + std::to_string(fresh++) + "\n";
      switch (below(3)) {
        case 0:
          edited.insert(edited.begin() + static_cast<std::ptrdiff_t>(below(edited.size() + 1)),
                        line);
          break;
        case 1:
          if (!edited.empty()) {
            edited.erase(edited.begin() + static_cast<std::ptrdiff_t>(below(edited.size())));
          }
          break;
        default:
          if (!edited.empty()) {
            edited[below(edited.size())] = line;
          }
      }
    }
    std::string old;
    std::string now;
    for (const std::string& line : lines) {
      old += line;
    }
    for (const std::string& line : edited) {
      now += line;
    }
    if (below(5) == 0 && !old.empty()) {
      old.pop_back();
    }
    if (below(5) == 0 && !now.empty()) {
      now.pop_back();
    }
    SCOPED_TRACE("old:\n" + old + "\nnew:\n" + now);
    EXPECT_EQ(unified_diff(old, now, "f"), gnu_diff(dir, old, now));
  }
  fs::remove_all(dir);
}

// A text changed on every line is more than the search for the fewest changes takes on: the
// whole text shows as replaced, in one hunk.
TEST(UnifiedDiff, ShowsATextChangedAllOverAsReplaced) {
  std::string old;
  std::string now;
  std::string expected = "--- f\n+++ f\n@@ -1,5000 +1,5000 @@\n";
  for (int i = 0; i < 5000; ++i) {
    old += std::to_string(i) + "\n";
    now += std::to_string(i) + "\r\n";
  }
  for (int i = 0; i < 5000; ++i) {
    expected += "-" + std::to_string(i) + "\n";
  }
  for (int i = 0; i < 5000; ++i) {
    expected += "+" + std::to_string(i) + "\r\n";
  }
  EXPECT_EQ(unified_diff(old, now, "f"), expected);
  EXPECT_EQ(unified_diff(old, old, "f"), "");
}

}  // namespace
