// read_value and patch_toml with the TOML 1.1 option: files and literals that use what 1.1
// adds are read, kept byte for byte where no patch reaches, and edited around.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/config_file.hpp"
#include "corvel/result.hpp"

namespace corvel::config_file {
namespace {

// Parses files and literals as TOML 1.1. All other options keep their defaults.
constexpr Options k11{.toml = TomlVersion::v1_1};

// A file with every form that 1.1 adds.
constexpr std::string_view kFile =
    "# deps\r\n"
    "deps = {\r\n"
    "  core = { version = \"1.2\", path = '../core' }, # local\r\n"
    "  log.level = \"info\",\r\n"
    "}\r\n"
    "bell = \"\\e[1m\\x41\"\r\n"
    "at = 07:32\r\n"
    "when = 1979-05-27 07:32-07:00\r\n";

// When `found` is nullopt, the key must be absent and the read must still succeed, not fail with
// an error.
struct ReadCase {
  std::string_view name;
  std::string_view key;
  std::optional<std::string> found;
};

// The expected values show how results are returned. A table comes back as its source text with
// each CRLF turned into LF, comments and trailing comma kept. Strings come back decoded and
// unquoted, such as "../core". Times and date-times come back exactly as written.
const ReadCase kReadCases[] = {
    {"multi-line inline table as spelled, less the CR of its line breaks", "deps",
     "{\n  core = { version = \"1.2\", path = '../core' }, # local\n  log.level = \"info\",\n}"},
    {"value inside it", "deps.core.path", "../core"},
    {"dotted key inside it", "deps.log.level", "info"},
    {"new escapes decoded", "bell", "\x1B[1mA"},
    {"time without seconds as spelled", "at", "07:32"},
    {"offset date-time without seconds as spelled", "when", "1979-05-27 07:32-07:00"},
    {"nothing there", "deps.none", std::nullopt},
};

TEST(Toml11ReadValue, ReadsWhat11Adds) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    // All keys are read from the same CRLF file with the 1.1 option.
    const Result<std::optional<std::string>, Error> read = read_value(kFile, Key(c.key), k11);
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read.value(), c.found);
  }
}

TEST(Toml11ReadValue, DefaultsToToml10) {
  const Result<std::optional<std::string>, Error> read = read_value(kFile, Key("bell"));
  ASSERT_FALSE(read.ok());
  // The report shows the line as the file has it, CR included.
  EXPECT_EQ(read.error().message,
            "TOML parse error at line 2, column 9\n  |\n2 | deps = {\r\n  |         ^\n"
            "invalid inline table\nexpected `}`\n");
  const Options v10{.toml = TomlVersion::v1_0};
  // Passing v1_0 explicitly gives an identical message, which confirms that the default behaves as
  // 1.0.
  EXPECT_EQ(read_value(kFile, Key("bell"), v10).error().message, read.error().message);
}

// Builds a patch list holding one Set of `literal` at `key`. The literal is moved into the patch.
std::vector<KeyedPatch> set(std::string key, std::string literal) {
  std::vector<KeyedPatch> patches;
  patches.push_back({Key(key), Patch{Patch::Set{std::move(literal)}}});
  return patches;
}

struct PatchCase {
  std::string_view name;
  std::string_view input;
  std::vector<KeyedPatch> patches;
  std::string_view output;
};

// The entry `b` sits between two multi-line inline tables that carry comments. The cases show that
// removing `b` also drops the "# b" line above it, while replacing `a` keeps that line.
constexpr std::string_view kTwoTables =
    "a = {\n  x = 1, # one\n  y.z = 2,\n}\n# b\nb = 1\nc = { # c\n  d = 3\n}\n";

const PatchCase kPatchCases[] = {
    {"1.1 literal with a trailing comma", "deps = 1\n", set("deps", "{ a = 1, }"),
     "deps = { a = 1, }\n"},
    {"1.1 literal over lines with a comment", "", set("t.deps", "{\n  a = 1, # one\n}"),
     "[t]\ndeps = {\n  a = 1, # one\n}\n"},
    {"new escape and time in literals", "s = 1\n", set("s", "\"\\x41\\e\""), "s = \"\\x41\\e\"\n"},
    {"entry between multi-line inline tables replaced", kTwoTables, set("b", "2"),
     "a = {\n  x = 1, # one\n  y.z = 2,\n}\n# b\nb = 2\nc = { # c\n  d = 3\n}\n"},
    {"entry between multi-line inline tables removed",
     kTwoTables,
     {{Key("b"), Patch{Patch::Remove{}}}},
     "a = {\n  x = 1, # one\n  y.z = 2,\n}\nc = { # c\n  d = 3\n}\n"},
    {"multi-line inline table replaced", kTwoTables, set("a", "07:30"),
     "a = 07:30\n# b\nb = 1\nc = { # c\n  d = 3\n}\n"},
    {"multi-line inline table removed",
     kTwoTables,
     {{Key("c"), Patch{Patch::Remove{}}}},
     "a = {\n  x = 1, # one\n  y.z = 2,\n}\n# b\nb = 1\n"},
    {"new entry after them", kTwoTables, set("e", "'new'"),
     "a = {\n  x = 1, # one\n  y.z = 2,\n}\n# b\nb = 1\nc = { # c\n  d = 3\n}\ne = 'new'\n"},
};

TEST(Toml11PatchToml, EditsAroundWhat11Adds) {
  for (const PatchCase& c : kPatchCases) {
    SCOPED_TRACE(c.name);
    // Every patch here is applied with the 1.1 option, so each 1.1 literal is accepted and each
    // multi-line table is parsed.
    const Result<std::string, Error> patched = patch_toml(c.input, c.patches, k11);
    ASSERT_TRUE(patched.ok()) << patched.error().message;
    EXPECT_EQ(patched.value(), c.output);
  }
}

TEST(Toml11PatchToml, RefusesA11LiteralByDefault) {
  // Without options, the literal is checked as TOML 1.0 by parsing it on a line "value = { a = 1,
  // }". Counting from the "v" as column 1, column 18 is the "}" right after the trailing comma,
  // and 1.0 refuses that comma.
  const Result<std::string, Error> patched = patch_toml("deps = 1\n", set("deps", "{ a = 1, }"));
  ASSERT_FALSE(patched.ok());
  EXPECT_EQ(patched.error().message,
            R"(invalid TOML value "{ a = 1, }": TOML parse error at line 1, column 18
  |
1 | value = { a = 1, }
  |                  ^
invalid inline table
expected `}`
)");
}

}  // namespace
}  // namespace corvel::config_file
