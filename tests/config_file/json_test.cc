// read_json, and through it the value visitor: every kind of value, decoded, and the key
// order of the file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "corvel/config_file.hpp"

namespace corvel::config_file {
namespace {

struct JsonCase {
  std::string_view name;
  std::string_view input;
  // In the plain key language the empty key text names the root, so "" gives the whole document as
  // one JSON object.
  std::string_view key;
  // Only a missing key gives std::nullopt; a file that does not parse is an error instead.
  std::optional<std::string_view> json;  // std::nullopt: not found
  TomlVersion toml = TomlVersion::v1_0;
  KeyLanguage keys = KeyLanguage::Plain;
};

// Three members, where the first and the third are both named 'a' and only the first has ports.
// The selector cases count on this: bin[name = 'a'] matches two members.
constexpr std::string_view kMembers =
    "[[bin]]\nname = 'a'\nports = [1, [2]]\n[[bin]]\nname = 'b'\n[[bin]]\nname = 'a'\n";

// Every key is read on its own. u lies past the largest double and comes out as "-inf"; v and w
// lie below the smallest and come out as 0.0.
constexpr std::string_view kNumbers =
    "a = 1_000\nb = 0xdead_BEEF\nc = 0o17\nd = 0b1010\ne = +99\nf = -9_223_372_036_854_775_808\n"
    "g = 0x7FFFFFFFFFFFFFFF\nh = 1e3\ni = -0.0\nj = 6.626e-34\nk = 3_141.5_9\nl = +inf\nm = -inf\n"
    "n = nan\no = -nan\np = 1.7976931348623157e308\nq = 5e-324\nr = 3.0\n"
    "u = -1e400\nv = 1_000e-400\nw = 0.000_01e-320\n";

// The expected JSON has no blanks. Integers are in decimal, and a float always keeps a fraction or
// an exponent, so 1e3 gives 1000.0. inf and nan become strings, with -nan as "nan". In strings, é
// and DEL stay raw UTF-8, while U+0001 is escaped.
const JsonCase kJsonCases[] = {
    {"strings decoded and escaped as JSON asks",
     "s = \"q\\\"b\\\\t\\te\\u00e9\\u0001\\u007f\\U0001F600\" # c\nl = 'a\\b'\n"
     "m = \"\"\"\nx \\\n  y\"\"\"\nn = '''\n\"z\"'''\n",
     "",
     R"({"s":"q\"b\\t\te)"
     "\u00e9"
     R"(\u0001)"
     "\x7f\U0001F600"
     R"(","l":"a\\b","m":"x y","n":"\"z\""})"},
    {"integers in decimal, from every base", kNumbers, "b", "3735928559"},
    {"octal", kNumbers, "c", "15"},
    {"binary", kNumbers, "d", "10"},
    {"plus sign", kNumbers, "e", "99"},
    {"smallest integer", kNumbers, "f", "-9223372036854775808"},
    {"largest integer in hexadecimal", kNumbers, "g", "9223372036854775807"},
    {"digit separators", kNumbers, "a", "1000"},
    {"exponent", kNumbers, "h", "1000.0"},
    {"negative zero", kNumbers, "i", "-0.0"},
    {"small float", kNumbers, "j", "6.626e-34"},
    {"float digit separators", kNumbers, "k", "3141.59"},
    {"infinity", kNumbers, "l", R"("inf")"},
    {"negative infinity", kNumbers, "m", R"("-inf")"},
    {"nan", kNumbers, "n", R"("nan")"},
    {"negative nan", kNumbers, "o", R"("nan")"},
    {"largest double", kNumbers, "p", "1.7976931348623157e+308"},
    {"smallest double", kNumbers, "q", "5e-324"},
    {"float that looks like an integer", kNumbers, "r", "3.0"},
    {"past the largest double", kNumbers, "u", R"("-inf")"},
    {"below the smallest double", kNumbers, "v", "0.0"},
    {"below the smallest double, with a fraction", kNumbers, "w", "0.0"},
    {"booleans and date-times in the file's spelling",
     "t = true\nf = false\nodt = 1979-05-27t07:32:00.999-07:00\nz = 1979-05-27 07:32:00z\n"
     "ldt = 1979-05-27T07:32:00\nld = 1979-05-27\nlt = 07:32:00.5\n",
     "",
     R"({"t":true,"f":false,"odt":"1979-05-27t07:32:00.999-07:00","z":"1979-05-27 07:32:00z",)"
     R"("ldt":"1979-05-27T07:32:00","ld":"1979-05-27","lt":"07:32:00.5"})"},
    {"arrays, nested, over lines and with comments",
     "a = [ # c\n  1,\n  [2, [ ]], # d\n  { x = 'y', z.w = [] },\n  \"s\",\n]\n", "a",
     R"([1,[2,[]],{"x":"y","z":{"w":[]}},"s"])"},
    {"tables of every kind in the file's key order",
     "b = 1\na.y = 2\na.x = 3\n[t.u]\nv = 1\n[t]\nw = { q = 1, p = { } }\n[[s]]\n[[s]]\nk = 2\n"
     "[s.sub]\nm = 0\n[[s.list]]\n",
     "",
     R"({"b":1,"a":{"y":2,"x":3},"t":{"u":{"v":1},"w":{"q":1,"p":{}}},"s":[{},{"k":2,)"
     R"("sub":{"m":0},"list":[{}]}]})"},
    {"keys decoded and escaped", "\"q\\\"k\" = 1\n'a.b' = 2\n\"\" = 3\n", "",
     R"({"q\"k":1,"a.b":2,"":3})"},
    {"a table", "[t]\nx = 1\n[t.u]\n", "t", R"({"x":1,"u":{}})"},
    {"an array of tables", "[[p]]\nx = 1\n[[p]]\n", "p", R"([{"x":1},{}])"},
    {"inside an inline table", "t = { u = { v = [1] } }\n", "t.u.v", "[1]"},
    {"the empty document", "", "", "{}"},
    {"nothing there", "a = 1\n", "b", std::nullopt},
    {"through a value", "a = 1\n", "a.b", std::nullopt},
    {"into an array", "a = [{ b = 1 }]\n", "a.b", std::nullopt},
    // With the TOML key language: a selector that picks by value gives an array of every
    // match, however many; an index names one place.
    {"a member by index", kMembers, "bin[1]", R"({"name":"b"})", TomlVersion::v1_0,
     KeyLanguage::Toml},
    {"an element by index", kMembers, "bin[0].ports[-1]", "[2]", TomlVersion::v1_0,
     KeyLanguage::Toml},
    {"members that match", kMembers, "bin[name = 'a'].name", R"(["a","a"])", TomlVersion::v1_0,
     KeyLanguage::Toml},
    {"one member that matches", kMembers, "bin[name = \"b\"]", R"([{"name":"b"}])",
     TomlVersion::v1_0, KeyLanguage::Toml},
    {"elements that are equal", kMembers, "bin[0].ports[= 1]", "[1]", TomlVersion::v1_0,
     KeyLanguage::Toml},
    {"no member that matches", kMembers, "bin[name = 'z']", std::nullopt, TomlVersion::v1_0,
     KeyLanguage::Toml},
    {"TOML 1.1: an inline table over lines, new escapes, a time without seconds",
     "t = {\n  a = \"\\e\\x41\", # c\n  b = 07:32,\n}\n", "t", R"({"a":"\u001bA","b":"07:32"})",
     TomlVersion::v1_1},
};

TEST(ReadJson, GivesEachValueAsJson) {
  for (const JsonCase& c : kJsonCases) {
    SCOPED_TRACE(c.name);
    const Options options{.toml = c.toml, .keys = c.keys};
    // A plain key is taken from its text as it stands. A TOML key is parsed first, and a case
    // whose key fails to parse stops there.
    const Result<Key, Error> key =
        c.keys == KeyLanguage::Plain ? Key(c.key) : parse_key(c.key, options);
    ASSERT_TRUE(key.ok()) << key.error().message;
    // Not found and failure are kept apart: the outer Result fails, the inner optional is empty.
    const Result<std::optional<std::string>, Error> json = read_json(c.input, key.value(), options);
    ASSERT_TRUE(json.ok()) << json.error().message;
    EXPECT_EQ(json.value(), c.json);
  }
}

TEST(ReadJson, FailsOnInvalidTomlWhereverItIs) {
  const Result<std::optional<std::string>, Error> json = read_json("a = 1\nb = [\n", Key("a"));
  ASSERT_FALSE(json.ok());
  EXPECT_EQ(json.error().kind, Error::Kind::Parse);
}

// The pieces handed to a sink make up the text read_json gives, and come in pieces of a bounded
// size, for a document far larger than one.
TEST(WriteJson, HandsOverWhatReadJsonGivesInPieces) {
  // 20000 members of about 45 bytes each, close to a megabyte, far more than one piece.
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    text += "[[p]]\nname = 'package " + std::to_string(i) + "'\ndeps = ['a', 'b']\n";
  }
  std::string joined;
  std::size_t pieces = 0;
  // The sink is called once for each piece, and the bool says whether the key was found.
  const Result<bool, Error> found = write_json(text, Key(""), [&](std::string_view piece) {
    joined += piece;
    ++pieces;
  });
  ASSERT_TRUE(found.ok());
  EXPECT_TRUE(found.value());
  // The joined pieces are exactly what read_json gives for the same key.
  EXPECT_EQ(joined, read_json(text, Key("")).value());
  // More than five pieces shows the output was not handed over as one string.
  EXPECT_GT(pieces, 5U);
  bool called = false;
  // For a key that is not there, the result is false and the sink is never called, so nothing at
  // all is written.
  const Result<bool, Error> missing =
      write_json(text, Key("q"), [&](std::string_view) { called = true; });
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing.value());
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace corvel::config_file
