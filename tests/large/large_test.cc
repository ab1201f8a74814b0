// Large and hostile inputs through the public operations: a 100 MB file, 50 MB lines, a million
// keys, entries and headers, and nesting and key paths at their limits. Each must be read, or
// refused with its report, without crashing and without running out of stack. The inputs are
// made in memory; nothing here measures time.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/config_file.hpp"
#include "corvel/result.hpp"

namespace corvel::config_file {
namespace {

constexpr std::size_t kMillion = 1'000'000;
constexpr std::size_t kMegabyte = 1 << 20;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) {
    out += piece;
  }
  return out;
}

/// "k.k.k" with `keys` keys.
std::string dotted(std::string_view key, std::size_t keys) {
  std::string out(key);
  for (std::size_t i = 1; i < keys; ++i) {
    out += '.';
    out += key;
  }
  return out;
}

std::string_view first_line(std::string_view text) {
  return text.substr(0, text.find('\n'));
}

/// What read_value gives for `key`: the value text, "(nothing)", or "(failed) " and the first
/// line of the message, which is all a failure needs to show.
std::string read(std::string_view text, std::string_view key) {
  const Result<std::optional<std::string>, Error> value = read_value(text, Key(key));
  if (!value.ok()) {
    return "(failed) " + std::string(first_line(value.error().message));
  }
  return value.value() ? *value.value() : "(nothing)";
}

/// The message read_value fails with for the whole of `text`, or "(read)" when it does not fail.
std::string failure(std::string_view text) {
  const Result<std::optional<std::string>, Error> value = read_value(text, Key(""));
  return value.ok() ? "(read)" : value.error().message;
}

/// The text that patch_toml gives, or "(failed) " and its message.
std::string patched(std::string_view text, std::vector<KeyedPatch> patches) {
  const Result<std::string, Error> out = patch_toml(text, patches);
  return out.ok() ? out.value() : "(failed) " + out.error().message;
}

KeyedPatch set(std::string key, std::string literal) {
  return {Key(key), Patch{Patch::Set{std::move(literal)}}};
}

TEST(Large, HundredMegabyteFile) {
  // The lines of a large config file: a header per service, comments, blank lines, and key/value
  // lines of every common kind.
  std::string text;
  text.reserve(100 * kMegabyte + 4096);
  std::size_t services = 0;
  while (text.size() < 100 * kMegabyte) {
    const std::string n = std::to_string(services++);
    text.append("\n# Service ").append(n).append(", as deployed\n[service_").append(n);
    text.append("]\nname = \"service number ").append(n).append("\"  # shown in the logs\n");
    text.append("host = '10.0.").append(n).append("'\nport = ").append(n);
    text.append("\nratio = 0.75\nenabled = true\nstarted = 1979-05-27T07:32:00Z\n");
    text.append("tags = [\"alpha\", \"beta\", \"gamma\"]\n");
    text.append("limits = { cpu = 2, memory = \"512 MB\" }\n");
    text.append("\n[service_").append(n).append(".tls]\ncert = \"/etc/ssl/service_").append(n);
    text.append(".pem\"\n");
  }
  const std::string last = "service_" + std::to_string(services - 1);
  EXPECT_EQ(read(text, last + ".tls.cert"), "/etc/ssl/" + last + ".pem");
}

TEST(Large, FiftyMegabyteString) {
  // Escapes all along the line, so that the whole of it is decoded.
  std::string text = "s = \"";
  std::string decoded;
  while (text.size() < 50 * kMegabyte) {
    text += R"(The quick brown fox \u00e9\t\"jumps\" \\ over 😀 the lazy dog. )";
    decoded += "The quick brown fox \u00e9\t\"jumps\" \\ over 😀 the lazy dog. ";
  }
  text += "\"\n";
  const std::string value = read(text, "s");
  EXPECT_EQ(value.size(), decoded.size());
  EXPECT_TRUE(value == decoded) << first_line(value).substr(0, 200);
}

TEST(Large, FiftyMegabyteArray) {
  std::string elements;
  while (elements.size() < 50 * kMegabyte) {
    elements += "1, \"two\", 3.0, [4], { five = 5 }, ";
  }
  const std::string array = "[" + elements + "true]";
  const std::string value = read("a = " + array + "\n", "a");
  EXPECT_EQ(value.size(), array.size());
  EXPECT_TRUE(value == array) << value.substr(0, 200);
}

TEST(Large, MillionTinyArrayElements) {
  const std::string array = "[" + repeat("1,", kMillion - 1) + "1]";
  const std::string text = "a = " + array + "\n";
  const std::string value = read(text, "a");
  EXPECT_TRUE(value == array) << value.substr(0, 200);
  // An edit elsewhere writes the array back as it was.
  EXPECT_TRUE(patched(text, {set("b", "2")}) == text + "b = 2\n");
}

/// "[t]" and the lines "key_0 = 0" to "key_999999 = 999999".
const std::string& million_keys() {
  static const std::string text = [] {
    std::string out = "[t]\n";
    out.reserve(20 * kMillion);
    for (std::size_t i = 0; i < kMillion; ++i) {
      const std::string n = std::to_string(i);
      out.append("key_").append(n).append(" = ").append(n).append("\n");
    }
    return out;
  }();
  return text;
}

TEST(Large, MillionKeyTable) {
  const std::string& text = million_keys();
  EXPECT_EQ(read(text, "t.key_999999"), "999999");

  const std::string out =
      patched(text, {set("t.key_500000", "'changed'"), set("t.new_key", "true")});
  std::string expected = text;
  const std::string line = "key_500000 = 500000\n";
  expected.replace(expected.find(line), line.size(), "key_500000 = 'changed'\n");
  expected += "new_key = true\n";
  EXPECT_TRUE(out == expected) << first_line(out);
  EXPECT_EQ(read(out, "t.new_key"), "true");
}

TEST(Large, CallsOneAfterAnotherOnKeptMemory) {
  // Each call runs on the blocks that the call before it freed, which still hold that call's
  // document (or a filler, in checked builds): none of it may show in the next answer. Two
  // shapes take turns, so that each call finds the other shape's data.
  std::string tables = "version = 3\n";
  std::string nested;
  std::size_t count = 0;
  for (; tables.size() < 2 * kMegabyte; ++count) {
    const std::string n = std::to_string(count);
    tables.append("\n[[package]]\nname = \"p").append(n).append("\"\ndependencies = [\"a\", \"b");
    tables.append(n).append("\"]\n");
    nested.append("[a").append(n).append(".b.c]\nweight = ").append(n);
    nested.append("\nt = { x = 1, y.z = [").append(n).append(", 2] }\n\n");
  }
  const std::string last = "a" + std::to_string(count - 1) + ".b.c.weight";
  std::string tables_patched = tables;
  tables_patched.replace(0, 11, "version = 4");
  std::string nested_patched = nested;
  nested_patched.replace(nested.find("weight = 0\n"), 10, "weight = 42");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(read(tables, "version"), "3");
    EXPECT_EQ(read(nested, last), std::to_string(count - 1));
    EXPECT_TRUE(patched(tables, {set("version", "4")}) == tables_patched);
    EXPECT_TRUE(patched(nested, {set("a0.b.c.weight", "42")}) == nested_patched);
  }
}

TEST(Large, DuplicateKeyAfterAMillionKeys) {
  const std::string text = million_keys() + "key_0 = 1\n";
  const std::string report = failure(text);
  EXPECT_EQ(first_line(report), "TOML parse error at line 1000002, column 1");
  EXPECT_TRUE(report.ends_with("\nduplicate key `key_0` in table `t`\n")) << report;
}

TEST(Large, MillionArrayOfTablesHeaders) {
  const std::string text = repeat("[[x]]\n", kMillion);
  const std::string listing = read(text, "x");
  // "[{}, {}, ..., {}]": four bytes a table.
  EXPECT_EQ(listing.size(), 4 * kMillion);
  EXPECT_EQ(listing.substr(0, 12), "[{}, {}, {},");
  EXPECT_TRUE(listing.ends_with(", {}]")) << listing.substr(listing.size() - 20);
}

TEST(Large, NestingAtTheLimit) {
  // A value nests 79 levels; the 80th "[" or "{" fails, in a file and in a patch literal.
  const std::string arrays79 = repeat("[", 79) + repeat("]", 79);
  const std::string tables79 = repeat("{ a = ", 78) + "{}" + repeat(" }", 78);
  const std::string arrays80 = "[" + arrays79 + "]";
  const std::string tables80 = "{ a = " + tables79 + " }";
  for (const std::string& nested79 : {arrays79, tables79}) {
    SCOPED_TRACE(nested79);
    EXPECT_EQ(read("v = " + nested79 + "\n", "v"), nested79);
    EXPECT_EQ(patched("", {set("v", nested79)}), "v = " + nested79 + "\n");
  }
  for (const std::string& nested80 : {arrays80, tables80}) {
    SCOPED_TRACE(nested80);
    EXPECT_TRUE(failure("v = " + nested80 + "\n").ends_with("\nrecursion limit exceeded\n"));
    const std::string refused = patched("", {set("v", nested80)});
    EXPECT_TRUE(refused.starts_with("(failed) invalid TOML value ")) << refused;
    EXPECT_TRUE(refused.ends_with("\nrecursion limit exceeded\n")) << refused;
  }
  // Dotted keys of 79 keys inside an inline table add tables, not nesting levels.
  const std::string keys79 = dotted("k", 79);
  EXPECT_EQ(read("v = { " + keys79 + " = 1 }\n", "v." + keys79), "1");
}

TEST(Large, KeyPathsAtTheLimit) {
  // A key path holds 79 keys, on a key/value line and in a header; 80 fail.
  const std::string keys79 = dotted("k", 79);
  const std::string keys80 = dotted("k", 80);
  EXPECT_EQ(read(keys79 + " = 1\n", keys79), "1");
  EXPECT_EQ(read("[" + keys79 + "]\nx = 2\n", keys79 + ".x"), "2");
  EXPECT_EQ(read("[[" + keys79 + "]]\n", keys79), "[{}]");
  for (const std::string& text :
       {keys80 + " = 1\n", "[" + keys80 + "]\n", "[[" + keys80 + "]]\n"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(failure(text).ends_with("\nrecursion limit exceeded\n"));
  }
  // A patch may make 80 keys, which it writes as a header of 79 and a key, and no more.
  const std::string out = patched("", {set(keys80, "3")});
  EXPECT_EQ(read(out, keys80), "3") << out;
  EXPECT_EQ(patched("", {set(keys80 + ".k", "3")}),
            "(failed) key path is too long: table 'k' would need a header of 80 keys, at most 79");
}

}  // namespace
}  // namespace corvel::config_file
