// The read for a patch's key paths: which sections it leaves out, and that a patch read so
// writes, or fails, exactly as one read whole.
#include "config_file/patch_read.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvel/config_file.hpp"
#include "document/parser.h"

namespace corvel::config_file {
namespace {

struct LeftOutCase {
  std::string_view name;
  std::string_view text;
  std::vector<std::vector<std::string>> paths;
  // The sections left out after the root (0) and after each header filed, in order; none
  // where the whole text is filed.
  std::vector<std::pair<std::uint32_t, std::string_view>> left_out;
};

// Root key r and tables a, b and c; the comment over [c] stands after a blank line, and the first
// case shows it left out together with [c] after b's section.
const std::string_view kThree = "r = 1\n[a]\nx = 1\n[b]\ny = 2\n\n# about c\n[c]\nz = 3\n";

// In the first case only [b] is filed, so position 0, after the root, holds [a]'s lines and
// position 1, after [b], the rest. In the last four cases nothing is left out: where lines must be
// written anew (dotted keys apart, an inline table with a dotted key), or the text has a CR or
// lacks a final line break, the whole text is filed.
const LeftOutCase kLeftOutCases[] = {
    {"the tables before and after",
     kThree,
     {{"b", "y"}},
     {{0, "[a]\nx = 1\n"}, {1, "\n# about c\n[c]\nz = 3\n"}}},
    {"a root key", kThree, {{"r"}}, {{0, "[a]\nx = 1\n[b]\ny = 2\n\n# about c\n[c]\nz = 3\n"}}},
    {"two paths", kThree, {{"a", "x"}, {"c"}}, {{1, "[b]\ny = 2\n"}}},
    {"all beneath a table named", "[a]\n[a.b]\n[a.b.c]\n[d]\n", {{"a"}}, {{3, "[d]\n"}}},
    {"the tables on the way", "[a]\n[a.b]\n[a.c]\n[a.b.c]\n", {{"a", "b", "c"}}, {{2, "[a.c]\n"}}},
    {"every member of an array of tables", "[[p]]\n[q]\n[[p]]\n[p.s]\n", {{"p"}}, {{1, "[q]\n"}}},
    {"an empty path: the whole text", kThree, {{"a"}, {}}, {}},
    {"lines the writer brings together", "[a]\n[b]\nd.x = 1\ne = 2\nd.y = 3\n", {{"a"}}, {}},
    {"an inline table written anew", "[a]\n[b]\nt = {p.q = 1, r = 2}\n", {{"a"}}, {}},
    {"a carriage return", "[a]\n[b]\r\n", {{"a"}}, {}},
    {"no line break at the end", "[a]\n[b]", {{"a"}}, {}},
};

TEST(PatchRead, LeavesOutTheSectionsNoPathEnters) {
  for (const LeftOutCase& c : kLeftOutCases) {
    SCOPED_TRACE(c.name);
    Result<document::Document, document::ParseError> doc =
        document::parse_for_edits(c.text, TomlVersion::v1_0, c.paths);
    ASSERT_TRUE(doc.ok());
    const document::Document& d = doc.value();
    std::vector<std::pair<std::uint32_t, std::string_view>> left_out;
    // Position 0 is the root and positions 1 to size() follow each filed header, hence <= rather
    // than <.
    for (std::uint32_t position = 0; position <= d.headers().size(); ++position) {
      const document::Text text = d.left_out_after(position);
      if (text.present()) {
        left_out.emplace_back(position, d.view(text));
      }
    }
    EXPECT_EQ(left_out, c.left_out);
    // has_left_out must agree: true exactly when some position left text out.
    EXPECT_EQ(d.has_left_out(), !c.left_out.empty());
  }
}

TEST(PatchRead, LeavesOutTheLinesOfATableOnTheWay) {
  // Only a.y is a path, so the lines of the root and of a around it are left out, while the dotted
  // key d.e stays filed.
  const std::string_view text = "r = 1\ns = 2\n[a]\nx = 1\ny = 2 # two\n\nz = 3\nd.e = 4\n";
  const std::vector<std::vector<std::string>> paths = {{"a", "y"}};
  Result<document::Document, document::ParseError> doc =
      document::parse_for_edits(text, TomlVersion::v1_0, paths);
  ASSERT_TRUE(doc.ok());
  const document::Document& d = doc.value();
  // Each stretch of lines left out, in its place among the entries (shown empty); a dotted
  // key's line is filed whatever its path.
  const auto lines = [&](document::TableId table) {
    std::vector<std::string_view> out;
    // Walks a table's entries through their first and next links up to kNone, giving each Live
    // entry as an empty string and each other entry as the text it stands for.
    for (document::EntryId id = d.table(table).first; id != document::kNone;
         id = d.entry(id).next) {
      const document::Entry& e = d.entry(id);
      out.push_back(e.state == document::EntryState::Live ? std::string_view()
                                                          : d.view(d.left_text(id)));
    }
    return out;
  };
  // Root: r and s are left out as one stretch, then comes the live entry for a.
  EXPECT_EQ(lines(d.root()), (std::vector<std::string_view>{"r = 1\ns = 2\n", ""}));
  const document::TableId a = d.entry(d.find(d.root(), "a")).ref.table();
  // In a: "x = 1" left out, y live, the blank line and "z = 3" left out as one stretch, then d
  // live.
  EXPECT_EQ(lines(a), (std::vector<std::string_view>{"x = 1\n", "", "\nz = 3\n", ""}));
}

struct SameCase {
  std::string_view name;
  std::string_view text;
  std::vector<std::string> args;
};

// kNoted mixes comments above headers, a trailing comment, a dotted key and a sub-table, and
// kLines interleaves dotted keys with plain lines in a, so each edit lands next to text the
// focused read leaves out.
const std::string_view kNoted =
    "# top\nr = 1\n\n# about a\n[a]\nx = 1  # one\nd.x = 1\n\n# about b\n[b]\ny = 2\n[b.c]\n"
    "z = 3\n# end\n";

const std::string_view kLines =
    "r = 1\ns = 2\n[a]\nd.x = 1\nx = 1\ny = 2 # two\n\nd.y = 3\nz = 3\nf = 4\n[b]\nw = 1\n";

const SameCase kSameCases[] = {
    {"a value replaced", kNoted, {"b.y=5"}},
    {"a root value replaced", kNoted, {"r=2"}},
    {"a new root key", kNoted, {"s=1"}},
    {"a new key in a table between others", kNoted, {"a.w=1"}},
    {"a key removed", kNoted, {"a.x=-"}},
    {"a dotted key's value replaced", kNoted, {"a.d.x=2"}},
    {"a new table", kNoted, {"e.k=1"}},
    {"a new sub-table", kNoted, {"a.n.k=1"}},
    {"a table removed", kNoted, {"b=-"}},
    {"a sub-table removed", kNoted, {"b.c=-"}},
    {"several paths", kNoted, {"a.x=2", "b.c.z=4", "r=0"}},
    {"a path and one below it", kNoted, {"b=-", "b.y=1"}},
    {"a member's value", "[[p]]\nn = 1\n[p.q]\nm = 1\n[[p]]\nn = 2\n[o]\nk = 1\n", {"p[1].n=3"}},
    {"a member appended", "[[p]]\nn = 1\n[o]\nk = 1\n", {"p+={n=2}"}},
    {"beside an array of tables",
     "[[p]]\nn = 1\n[p.q]\nm = 1\n[[p]]\nn = 2\n[o]\nk = 1\n",
     {"o.k=2"}},
    {"beside lines brought together", "[a]\nx = 1\n[b]\nd.x = 1\ne = 2\nd.y = 3\n", {"a.x=2"}},
    {"beside an inline table written anew", "[a]\nx = 1\n[b]\nt = {p.q = 1, r = 2}\n", {"a.x=2"}},
    {"a value among lines left out", kLines, {"a.y=5"}},
    {"a new key after lines left out", kLines, {"a.n=1"}},
    {"a key removed among lines left out", kLines, {"a.y=-"}},
    {"a dotted key's value among lines left out", kLines, {"a.d.x=2"}},
    {"a new line of a dotted key", kLines, {"a.d.z=2"}},
    {"a root value and a table's", kLines, {"a.f=5", "r=2"}},
    {"an edit that fails", "[a]\nx = 1\n[b]\ny = 1\n", {"a.x.z=1"}},
    {"an edit that fails after one that applies",
     "[a]\nx = 1\n[b]\ny = 1\n",
     {"a.x=2", "a.x[0]=1"}},
    {"no line break at the end", "[a]\nx = 1\n[b]\ny = 1", {"a.x=2"}},
    {"CR LF line breaks", "[a]\r\nx = 1\r\n[b]\r\ny = 1\r\n", {"a.x=2"}},
    // Faults in, or across, the sections left out.
    {"a key twice in a section left out", "[a]\nx = 1\n[b]\ny = 1\ny = 2\n", {"a.x=2"}},
    {"a table twice", "[b]\n[a]\nx = 1\n[b]\n", {"a.x=2"}},
    {"a header through a value filed", "[a]\nb = 1\n[a.b.c]\n", {"a.x=1"}},
    {"a value filed after a header through it", "[a.b.c]\n[a]\nb = 1\n", {"a.x=1"}},
    {"a header defining a dotted-key table", "[a]\nb.c = 1\n[a.b]\n", {"a.x=1"}},
    {"a header below a dotted-key table", "[a]\nb.c = 1\n[a.b.d]\nk = 1\n", {"a.x=2"}},
    {"a fault after the last section filed", "[a]\nx = 1\n[b]\ny = \n", {"a.x=2"}},
    {"a header through a line left out", "[a]\nb = 1\nc = 2\n[a.b.c]\n", {"a.c=3"}},
    {"a line left out twice", "[a]\nb = 1\nb = 2\nc = 1\n", {"a.c=3"}},
    {"an inline table written anew among lines left out", "[a]\nt = {p.q = 1}\nc = 1\n", {"a.c=2"}},
    {"a fault in a line left out", "[a]\nb = 1_\nc = 1\n", {"a.c=2"}},
    {"a dotted key through a line left out", "a = 1\na.b = 2\n", {"c=1"}},
    {"a line left out through a dotted key", "a.b = 2\na = 1\n", {"c=1"}},
    {"a quoted key and a line left out", "s = 1\n\"s\" = 2\n", {"c=1"}},
};

// Runs each patch list through the focused read and the whole read; both must succeed with the
// same bytes or fail with the same message, including for faults that lie only in the sections the
// focused read leaves out.
TEST(PatchRead, WritesAsAReadOfTheWholeText) {
  for (const SameCase& c : kSameCases) {
    SCOPED_TRACE(c.name);
    std::vector<KeyedPatch> patches;
    for (const std::string& arg : c.args) {
      // Every argument in these cases splits, so value() is taken directly.
      patches.push_back(patch_argument(arg).value());
    }
    const Result<std::string, Error> focused = patch_toml_read_for_edits(c.text, patches, {});
    const Result<std::string, Error> whole = patch_toml_read_whole(c.text, patches, {});
    ASSERT_EQ(focused.ok(), whole.ok());
    if (whole.ok()) {
      EXPECT_EQ(focused.value(), whole.value());
    } else {
      EXPECT_EQ(focused.error().message, whole.error().message);
    }
  }
}

}  // namespace
}  // namespace corvel::config_file
