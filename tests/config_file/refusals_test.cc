// Patches that would lose a value or write a text the parser refuses: each fails with its
// message and gives no text, in both key languages.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/config_file.hpp"
#include "corvel/result.hpp"
#include "patched.h"

namespace corvel::config_file {
namespace {

// The three option sets the cases run under. kPlain keeps the defaults, kToml switches to the TOML
// key language, and kTomlExisting also sets `existing`. With `existing` set, a key removed earlier
// in the same patch counts as gone, as the "--existing" case below shows.
constexpr Options kPlain{};
constexpr Options kToml{.keys = KeyLanguage::Toml};
constexpr Options kTomlExisting{.existing = true, .keys = KeyLanguage::Toml};

// Builds the text from `times` copies of `piece` placed one after another. For example, repeat("
// }", 2) gives " } }". A count of zero or less gives an empty string.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += piece;
  }
  return out;
}

// "k1.k2.(...).kN", from `first` on.
std::string keys(int first, int last) {
  // For example, keys(2, 4) builds "k2.k3.k4". When `first` is greater than `last`, the loop never
  // runs and the result is empty.
  std::string out;
  for (int i = first; i <= last; ++i) {
    // The dot goes only before the keys after `first`, so the text never starts with a dot.
    out += (i > first ? ".k" : "k") + std::to_string(i);
  }
  return out;
}

// "{ k1 = { k2 = (...) { kN = 1 } (...) } }": the inline tables that a set of v.k1.(...).kN
// makes in "v = {}".
std::string made_inline(int levels) {
  // For example, made_inline(2) opens "{ k1 = { k2 = " in the loop and then adds "1" and " } }".
  // That gives "{ k1 = { k2 = 1 } }": one brace pair for each level, closed in reverse order.
  std::string out;
  for (int i = 1; i <= levels; ++i) {
    out += "{ k" + std::to_string(i) + " = ";
  }
  return out + "1" + repeat(" }", levels);
}

// One patch run: its input, its argument strings and its options. Since `fails` defaults to true,
// a refusal case lists only its expected message. A case that should succeed sets `fails` to false
// and puts the whole expected text in `result`.
struct RefusalCase {
  std::string_view name;
  Options options;
  std::string input;
  std::vector<std::string> args;
  std::string result;  // the message, or the new text when `fails` is false
  bool fails = true;
};

// Both dependencies are plain strings, so any key below either of them lands on a value that is
// not a table.
const std::string kDeps = "[dependencies]\nanyhow = \"1.0.75\"\nserde = \"1\"\n";
const std::string kPackage = "[package]\nname = \"x\"\nedition = \"2021\"\nversion = \"1\"\n";
// k79 is 79 opening brackets followed by 79 closing ones, a literal with 79 levels of arrays.
// Appending it wraps it in one more array, which makes 80 levels and is refused. k78 is one level
// shallower, so appending it gives 79 levels and is accepted.
const std::string k79 = repeat("[", 79) + repeat("]", 79);
const std::string k78 = repeat("[", 78) + repeat("]", 78);

TEST(Refusals, NoPatchLosesAValueOrWritesWhatCannotBeRead) {
  // Some cases bracket the limits. Set under header k1..k40, the path k1..k79.d.a would need a
  // header of 80 keys. Instead the tool writes the dotted key k41..k79.d.a, 41 keys, below the
  // existing header. In "80 keys below a value", the expected message is the not-a-table one, not
  // the length one. Removing a value first lets a table take its place, except with `existing`
  // set.
  const RefusalCase cases[] = {
      // A key below a plain value, an array or an element that is no table.
      {"set below a string",
       kPlain,
       kDeps,
       {"dependencies.anyhow.version=\"1\""},
       "'anyhow' is not a table"},
      {"set below a string, TOML keys",
       kToml,
       kDeps,
       {"dependencies.anyhow.version=\"1\""},
       "'anyhow' is not a table"},
      {"set of an array below a string",
       kToml,
       kDeps,
       {"dependencies.anyhow.features=[\"backtrace\"]"},
       "'anyhow' is not a table"},
      {"append below a string",
       kToml,
       kDeps,
       {"dependencies.anyhow.features+=\"backtrace\""},
       "'anyhow' is not a table"},
      {"insert below a string",
       kToml,
       kDeps,
       {"dependencies.anyhow.features[0]+=\"backtrace\""},
       "'anyhow' is not a table"},
      {"set below a string with --existing",
       kTomlExisting,
       kDeps,
       {"dependencies.anyhow.version=\"1\""},
       "'anyhow' is not a table"},
      {"below a value inside an inline table",
       kToml,
       "a = [1, { b = 1 }]\n",
       {"a[1].b.c=1"},
       "'b' is not a table"},
      {"below an element", kToml, "a = [1]\n", {"a[0].x+=1"}, "'a[0]' is not a table"},
      {"80 keys below a value", kToml, "k1 = 1\n", {keys(1, 80) + "=1"}, "'k1' is not a table"},
      // Removed first, a value makes way for a table in the same patch.
      {"a table where a removed value stood",
       kToml,
       kPackage,
       {"package.edition=-", "package.edition.workspace=true"},
       "[package]\nname = \"x\"\nedition.workspace = true\nversion = \"1\"\n",
       false},
      {"a table after a removed value, plain keys",
       kPlain,
       kPackage,
       {"package.edition=-", "package.edition.workspace=true"},
       "[package]\nname = \"x\"\nversion = \"1\"\n\n[package.edition]\nworkspace = true\n",
       false},
      {"a removed value with --existing",
       kTomlExisting,
       kPackage,
       {"package.edition=-", "package.edition.workspace=true"},
       "'edition' does not exist"},
      // Past the parser's limits: 79 keys in a header or a dotted key, 79 levels of nesting.
      {"a new array of tables below a header of 79 keys",
       kToml,
       "[" + keys(1, 79) + "]\n",
       {keys(1, 79) + ".z+={ x = 1 }"},
       "key path is too long: table 'z' would need a header of 80 keys, at most 79"},
      {"a dotted key of 80 keys",
       kToml,
       keys(1, 79) + " = 1\n",
       {keys(1, 78) + ".x.y=1"},
       "key path is too long: 'y' would need a dotted key of 80 keys, at most 79"},
      {"a made dotted key that keeps growing, not a header of 80 keys",
       kToml,
       "[" + keys(1, 40) + "]\n" + keys(41, 80) + " = 1\n",
       {keys(1, 79) + ".d.a=1", keys(1, 79) + ".d.b=2"},
       "[" + keys(1, 40) + "]\n" + keys(41, 80) + " = 1\n" + keys(41, 79) + ".d.a = 1\n" +
           keys(41, 79) + ".d.b = 2\n",
       false},
      {"inline tables made 80 deep",
       kToml,
       "v = {}\n",
       {"v." + keys(1, 79) + ".x=1"},
       "value is nested too deeply: 'x' would need 80 levels of arrays and inline tables, at "
       "most 79"},
      {"inline tables made 79 deep",
       kToml,
       "v = {}\n",
       {"v." + keys(1, 78) + "=1"},
       "v = " + made_inline(78) + "\n",
       false},
      {"a nested literal in an inline table",
       kToml,
       "t = { a = 1 }\n",
       {"t.a=" + k79},
       "value is nested too deeply: 'a' would need 80 levels of arrays and inline tables, at "
       "most 79"},
      {"a nested literal as an element",
       kToml,
       "a = [1]\n",
       {"a[0]=" + k79},
       "value is nested too deeply: 'a[0]' would need 80 levels of arrays and inline tables, "
       "at most 79"},
      {"a nested literal appended",
       kToml,
       "a = [1]\n",
       {"a+=" + k79},
       "value is nested too deeply: 'a' would need 80 levels of arrays and inline tables, at "
       "most 79"},
      {"a nested literal appended to a missing key",
       kToml,
       "",
       {"a+=" + k79},
       "value is nested too deeply: 'a' would need 80 levels of arrays and inline tables, at "
       "most 79"},
      {"a literal one level less, appended to a missing key",
       kToml,
       "",
       {"a+=" + k78},
       "a = [" + k78 + "]\n",
       false},
  };
  // Runs every case, including when an earlier one fails, because each assertion only ends the
  // current iteration.
  for (const RefusalCase& c : cases) {
    // Adds the case name to every failure reported inside this iteration.
    SCOPED_TRACE(c.name);
    const Result<std::string, Error> out = patched(c.input, c.args, c.options);
    if (c.fails) {
      // If the patch succeeded when it should not have, the streamed text shows what was written.
      ASSERT_FALSE(out.ok()) << out.value();
      EXPECT_EQ(out.error().message, c.result);
      // A refusal yields no text, so there is nothing to read back.
      continue;
    }
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(out.value(), c.result);
    // What was written reads back.
    const Result<std::optional<std::string>, Error> read = read_value(out.value(), Key(""));
    EXPECT_TRUE(read.ok()) << read.error().message;
  }
}

}  // namespace
}  // namespace corvel::config_file
