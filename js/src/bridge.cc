// The C functions of the WebAssembly module that the npm package calls: get, value, json, patch
// and diff on texts in the module's memory. Each call takes its texts as pointer and size, and
// leaves its outcome in one result buffer that the package reads before the next call: the
// text asked for, or the failure's message with its kind, its place and the edit at fault.
//
// Keys come as a key blob, edits as an edit blob (both little-endian):
//   key blob   'T' and the key text in the key language of the call, or
//              'S' and segments, each 's' u32-size bytes (a key's text) or 'i' i64 (an index)
//   edit blob  u32 count, then for each edit: u32-size key blob, then its action:
//              'S' u32-size literal (set as written), 'R' (remove), 'A' u32-size literal
//              (append), 'I' i64 u32-size literal (insert), the same three with a value
//              instead of a literal ('V' value, 'P' value, 'N' i64 value), or
//              'C' u32-size argument (a patch argument of the command, KEY=LITERAL, which
//              names its own key: its key blob is empty)
//   value      's' u32-size text, 'i' i64, 'f' f64, 'b' u8, 'a' u32 count and the values,
//              't' u32 count and, for each entry, u32-size key and value, or 'd' and the
//              fields of a date-time: kind u8 (as DateTimeKind), year u16, month, day, hour,
//              minute, second u8, fraction u32, fraction digits u8, offset minutes i16
// A value becomes the library's Value, which the library spells as the literal of the edit.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command/unified_diff.h"
#include "corvel/config_file.hpp"
#include "corvel/result.hpp"
#include "corvel/toml_version.hpp"
#include "corvel/value.hpp"

namespace {

namespace config_file = corvel::config_file;
using config_file::Error;
using config_file::Key;
using config_file::KeyedPatch;
using config_file::Patch;
using config_file::Value;
using config_file::ValueError;
using corvel::Result;

// What a call gives back: 0 with the text in the result buffer, 1 for nothing there, 2 for a
// failure whose message is in the result buffer, 3 when the module's memory ran out.
constexpr int kDone = 0;
constexpr int kNothing = 1;
constexpr int kFailed = 2;
constexpr int kNoMemory = 3;

// The bits of the options argument.
constexpr int kToml11 = 1;
constexpr int kExisting = 2;
constexpr int kTomlKeys = 4;

// The outcome of the last call.
struct Outcome {
  std::string result;
  std::string kind;
  std::size_t line = 0;
  std::size_t column = 0;
  int edit = -1;
  std::size_t specials = 0;
};
Outcome outcome;

config_file::Options options_of(int bits) {
  config_file::Options options;
  options.toml = (bits & kToml11) != 0 ? corvel::TomlVersion::v1_1 : corvel::TomlVersion::v1_0;
  options.existing = (bits & kExisting) != 0;
  options.keys =
      (bits & kTomlKeys) != 0 ? config_file::KeyLanguage::Toml : config_file::KeyLanguage::Plain;
  return options;
}

int fail(const Error& error, int edit = -1) {
  outcome.result = error.message;
  outcome.kind = config_file::kind_name(error.kind);
  outcome.line = error.at.line;
  outcome.column = error.at.column;
  outcome.edit = edit;
  return kFailed;
}

// The name of a kind of value that has no literal, as the package gives it.
const char* kind_name(ValueError::Kind kind) {
  switch (kind) {
    case ValueError::Kind::TooDeep:
      return "too_deep";
    case ValueError::Kind::NotUtf8:
      return "not_utf8";
    case ValueError::Kind::InvalidDateTime:
      return "invalid_date_time";
  }
  return "";
}

// A failed edit: what `config_file::Error` or `ValueError` it failed with, and its place.
struct EditFailure {
  std::string message;
  std::string_view kind;
  std::size_t line = 0;
  std::size_t column = 0;
  int edit;
};

EditFailure edit_failure(const Error& error, int edit) {
  return {error.message, config_file::kind_name(error.kind), error.at.line, error.at.column, edit};
}

int fail(const EditFailure& failure) {
  outcome.result = failure.message;
  outcome.kind = failure.kind;
  outcome.line = failure.line;
  outcome.column = failure.column;
  outcome.edit = failure.edit;
  return kFailed;
}

int done(std::string text) {
  outcome.result = std::move(text);
  outcome.kind.clear();
  outcome.line = 0;
  outcome.column = 0;
  outcome.edit = -1;
  return kDone;
}

// Reads the pieces of a blob in order; the package writes them, so they are well formed.
class Reader {
 public:
  explicit Reader(std::string_view blob) : blob_(blob) {}

  bool empty() const { return at_ == blob_.size(); }
  char tag() { return blob_[at_++]; }
  std::uint32_t u32() {
    std::uint32_t n;
    std::memcpy(&n, blob_.data() + at_, 4);
    at_ += 4;
    return n;
  }
  template <typename Number>
  Number number() {
    Number n;
    std::memcpy(&n, blob_.data() + at_, sizeof n);
    at_ += sizeof n;
    return n;
  }
  std::int64_t i64() { return number<std::int64_t>(); }
  std::string_view text() {
    const std::uint32_t size = u32();
    const std::string_view piece = blob_.substr(at_, size);
    at_ += size;
    return piece;
  }
  std::string_view rest() {
    const std::string_view piece = blob_.substr(at_);
    at_ = blob_.size();
    return piece;
  }

 private:
  std::string_view blob_;
  std::size_t at_ = 0;
};

// The key path of a key blob: a key text read in the key language of `options`, or segments.
Result<Key, Error> read_key(std::string_view blob, const config_file::Options& options) {
  Reader reader(blob);
  if (reader.tag() == 'T') {
    const std::string_view text = reader.rest();
    if (options.keys == config_file::KeyLanguage::Plain) {
      return Key(text);
    }
    return config_file::parse_key(text, options);
  }
  std::vector<Key::Segment> segments;
  while (!reader.empty()) {
    if (reader.tag() == 's') {
      segments.emplace_back(std::string(reader.text()));
    } else {
      segments.emplace_back(Key::Index{reader.i64()});
    }
  }
  return Key::from_parts(std::move(segments));
}

// A value of a blob, as the library's Value. The package nests no deeper than TOML does, and
// one level more where a value would: the library refuses that with its own message.
Value read_value(Reader& reader) {
  switch (reader.tag()) {
    case 's':
      return Value{std::string(reader.text())};
    case 'i':
      return Value{reader.i64()};
    case 'f':
      return Value{reader.number<double>()};
    case 'b':
      return Value{reader.number<std::uint8_t>() != 0};
    case 'd': {
      config_file::DateTime t;
      t.kind = static_cast<config_file::DateTimeKind>(reader.number<std::uint8_t>());
      t.year = reader.number<std::uint16_t>();
      t.month = reader.number<std::uint8_t>();
      t.day = reader.number<std::uint8_t>();
      t.hour = reader.number<std::uint8_t>();
      t.minute = reader.number<std::uint8_t>();
      t.second = reader.number<std::uint8_t>();
      t.fraction = reader.number<std::uint32_t>();
      t.fraction_digits = reader.number<std::uint8_t>();
      t.offset_minutes = reader.number<std::int16_t>();
      return Value{t};
    }
    case 'a': {
      const std::uint32_t count = reader.u32();
      Value::Array array;
      array.reserve(count);
      for (std::uint32_t i = 0; i < count; ++i) {
        array.push_back(read_value(reader));
      }
      return Value{std::move(array)};
    }
    default: {
      const std::uint32_t count = reader.u32();
      Value::Table table;
      table.reserve(count);
      for (std::uint32_t i = 0; i < count; ++i) {
        std::string key(reader.text());
        table.push_back({std::move(key), read_value(reader)});
      }
      return Value{std::move(table)};
    }
  }
}

// The literal of an edit: as written, or the library's spelling of a value.
Result<std::string, ValueError> read_literal(Reader& reader, bool value) {
  if (!value) {
    return std::string(reader.text());
  }
  return config_file::to_literal(read_value(reader));
}

// The patches of an edit blob, or the failure of the first edit that cannot be read, with its
// place in the list.
Result<std::vector<KeyedPatch>, EditFailure> read_edits(std::string_view blob,
                                                        const config_file::Options& options) {
  using Out = Result<std::vector<KeyedPatch>, EditFailure>;
  Reader reader(blob);
  const std::uint32_t count = reader.u32();
  std::vector<KeyedPatch> patches;
  patches.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string_view key_blob = reader.text();
    const char action = reader.tag();
    const int edit = static_cast<int>(i);
    if (action == 'C') {
      Result<KeyedPatch, Error> argument = config_file::patch_argument(reader.text(), options);
      if (!argument.ok()) {
        return Out::failure(edit_failure(argument.error(), edit));
      }
      patches.push_back(std::move(argument.value()));
      continue;
    }
    Result<Key, Error> key = read_key(key_blob, options);
    if (!key.ok()) {
      return Out::failure(edit_failure(key.error(), edit));
    }
    Patch patch{Patch::Remove{}};
    if (action != 'R') {
      const std::int64_t at = action == 'I' || action == 'N' ? reader.i64() : 0;
      Result<std::string, ValueError> literal =
          read_literal(reader, action == 'V' || action == 'P' || action == 'N');
      if (!literal.ok()) {
        ValueError& error = literal.error();
        return Out::failure({std::move(error.message), kind_name(error.kind), 0, 0, edit});
      }
      std::string& text = literal.value();
      if (action == 'S' || action == 'V') {
        patch.action = Patch::Set{std::move(text)};
      } else if (action == 'A' || action == 'P') {
        patch.action = Patch::Append{std::move(text)};
      } else {
        patch.action = Patch::Insert{at, std::move(text)};
      }
    }
    patches.push_back({std::move(key.value()), std::move(patch)});
  }
  return patches;
}

// The place in `patches` of the edit whose failure `error` is: the shortest list of the first
// edits that fails, since the edits apply in order and the first failure ends a patch.
int failing_edit(std::string_view text, std::span<const KeyedPatch> patches,
                 const config_file::Options& options) {
  std::size_t low = 1;
  std::size_t high = patches.size();
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    if (config_file::apply_patches(text, patches.first(middle), options).ok()) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return static_cast<int>(high) - 1;
}

// Writes a value as the JSON that the package reads with JSON.parse. What JSON cannot hold
// comes as a string that begins with U+0000 and a letter, and is counted: "i" and the digits
// of an integer past the range that a JavaScript number holds exactly, "f" and "inf", "-inf"
// or "nan", "d", the letter of a date-time's kind and its spelling; a string that begins with
// U+0000 itself comes after "s".
class JsonValue final : public config_file::ValueVisitor {
 public:
  explicit JsonValue(std::size_t room) : out_(room) {}

  /// The JSON written.
  std::string take() { return out_.take(); }

  std::size_t specials() const { return specials_; }

  void begin_table() override {
    before_value();
    out_ += '{';
    first_.push_back(true);
  }
  void key(std::string_view decoded) override {
    separate();
    quoted(decoded);
    out_ += ':';
    keyed_ = true;
  }
  void end_table() override {
    out_ += '}';
    first_.pop_back();
  }
  void begin_array() override {
    before_value();
    out_ += '[';
    first_.push_back(true);
  }
  void end_array() override {
    out_ += ']';
    first_.pop_back();
  }
  void string(std::string_view decoded) override {
    before_value();
    if (!decoded.empty() && decoded[0] == '\0') {
      special('s', decoded);
    } else {
      quoted(decoded);
    }
  }
  void integer(std::int64_t value) override {
    before_value();
    constexpr std::int64_t kSafe = (std::int64_t{1} << 53) - 1;
    char digits[24];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    const std::string_view text(digits, static_cast<std::size_t>(written.ptr - digits));
    if (value > kSafe || value < -kSafe) {
      special('i', text);
    } else {
      out_ += text;
    }
  }
  void floating(double value) override {
    before_value();
    if (value != value) {
      special('f', "nan");
    } else if (value > 1.7976931348623157e308 || value < -1.7976931348623157e308) {
      special('f', value < 0 ? "-inf" : "inf");
    } else {
      // Seventeen digits read back as the same double, which JSON.parse finds exactly.
      char digits[32];
      const int n = std::snprintf(digits, sizeof digits, "%.17g", value);
      out_.append(digits, static_cast<std::size_t>(n));
    }
  }
  void boolean(bool value) override {
    before_value();
    out_ += value ? "true" : "false";
  }
  void date_time(std::string_view source, config_file::DateTimeKind kind) override {
    before_value();
    static constexpr char kKinds[] = {'o', 'l', 'd', 't'};
    std::string tagged(1, kKinds[static_cast<int>(kind)]);
    tagged += source;
    special('d', tagged);
  }

 private:
  void separate() {
    if (!first_.empty()) {
      if (!first_.back()) {
        out_ += ',';
      }
      first_.back() = false;
    }
  }
  void before_value() {
    if (keyed_) {
      keyed_ = false;
    } else {
      separate();
    }
  }
  void special(char letter, std::string_view text) {
    ++specials_;
    out_ += "\"\\u0000";
    out_ += letter;
    escaped(text);
    out_ += '"';
  }
  void quoted(std::string_view text) {
    out_ += '"';
    escaped(text);
    out_ += '"';
  }
  // Where the first byte from `from` on that JSON escapes stands (a control character, the
  // quote or the backslash), or the size of `text`; eight bytes at a time, since most strings
  // have none.
  static std::size_t to_escape(std::string_view text, std::size_t from) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    std::size_t i = from;
    for (; i + 8 <= text.size(); i += 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      const std::uint64_t below = (word - kOnes * 0x20) & ~word;
      const std::uint64_t quote = word ^ (kOnes * '"');
      const std::uint64_t backslash = word ^ (kOnes * '\\');
      if (((below | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) & kHighs) !=
          0) {
        break;
      }
    }
    for (; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x20 || c == '"' || c == '\\') {
        break;
      }
    }
    return i;
  }
  void escaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::size_t plain = 0;
    for (std::size_t i = to_escape(text, 0); i < text.size(); i = to_escape(text, i + 1)) {
      const auto c = static_cast<unsigned char>(text[i]);
      out_.append(text.data() + plain, i - plain);
      plain = i + 1;
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += static_cast<char>(c);
      } else {
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 15];
      }
    }
    out_.append(text.data() + plain, text.size() - plain);
  }

  // A text that grows as it is written, without a call for each character.
  class Output {
   public:
    explicit Output(std::size_t room) : text_(room, '\0') {}
    Output& operator+=(char c) {
      if (used_ == text_.size()) {
        grow(1);
      }
      text_[used_++] = c;
      return *this;
    }
    Output& operator+=(std::string_view piece) {
      append(piece.data(), piece.size());
      return *this;
    }
    void append(const char* data, std::size_t size) {
      if (text_.size() - used_ < size) {
        grow(size);
      }
      std::memcpy(text_.data() + used_, data, size);
      used_ += size;
    }
    std::string take() {
      text_.resize(used_);
      return std::move(text_);
    }

   private:
    void grow(std::size_t more) { text_.resize(std::max(text_.size() * 2, used_ + more)); }

    std::string text_;
    std::size_t used_ = 0;
  };

  Output out_;
  // For each table and array open, whether nothing is in it yet.
  std::vector<char> first_;
  bool keyed_ = false;
  std::size_t specials_ = 0;
};

std::string_view view(const char* data, std::size_t size) {
  return {data, size};
}

// The status of `call`, or kNoMemory when it runs out of memory: the memory that it took is
// given back as the exception unwinds, and the module goes on.
template <typename Call>
int guarded(const Call& call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    std::string().swap(outcome.result);
    return kNoMemory;
  }
}

// Answers a lookup of the key at `key` in the text with what `read` gives for it.
template <typename Read>
int look_up(const char* text, std::size_t text_size, const char* key, std::size_t key_size,
            int bits, Read read) {
  return guarded([&] {
    const config_file::Options options = options_of(bits);
    Result<Key, Error> path = read_key(view(key, key_size), options);
    if (!path.ok()) {
      return fail(path.error());
    }
    Result<std::optional<std::string>, Error> answer =
        read(view(text, text_size), path.value(), options);
    if (!answer.ok()) {
      return fail(answer.error());
    }
    if (!answer.value()) {
      return kNothing;
    }
    return done(std::move(*answer.value()));
  });
}

}  // namespace

extern "C" {

/// Room for `size` bytes in the module's memory, for the texts of a call; null when there is
/// none.
void* corvel_alloc(std::size_t size) {
  return std::malloc(size == 0 ? 1 : size);
}

/// Gives back room from corvel_alloc.
void corvel_free(void* block) {
  std::free(block);
}

/// The text or message that the last call left.
const char* corvel_result_data() {
  return outcome.result.data();
}
std::size_t corvel_result_size() {
  return outcome.result.size();
}
/// The name of the failure's kind, such as "parse" or "not_a_table"; empty after a success.
const char* corvel_error_kind() {
  return outcome.kind.c_str();
}
/// Where a parse failure is, both from 1; zero for other failures.
std::size_t corvel_error_line() {
  return outcome.line;
}
std::size_t corvel_error_column() {
  return outcome.column;
}
/// The place in the edit list of the edit at fault, or -1.
int corvel_error_edit() {
  return outcome.edit;
}
/// How many values the last value call wrote as tagged strings.
std::size_t corvel_result_specials() {
  return outcome.specials;
}
/// Drops the result of the last call, to give its memory back.
void corvel_release() {
  std::string().swap(outcome.result);
}

/// What `config get` prints for the key at `key` in the text.
int corvel_get(const char* text, std::size_t text_size, const char* key, std::size_t key_size,
               int bits) {
  return look_up(text, text_size, key, key_size, bits,
                 [](std::string_view t, const Key& k, const config_file::Options& o) {
                   return config_file::read_value(t, k, o);
                 });
}

/// The value at `key` in the text as the package's JSON.
int corvel_value(const char* text, std::size_t text_size, const char* key, std::size_t key_size,
                 int bits) {
  return guarded([&] {
    const config_file::Options options = options_of(bits);
    outcome.specials = 0;
    Result<Key, Error> path = read_key(view(key, key_size), options);
    if (!path.ok()) {
      return fail(path.error());
    }
    JsonValue writer(text_size + text_size / 4 + 16);
    Result<bool, Error> found =
        config_file::visit_value(view(text, text_size), path.value(), writer, options);
    if (!found.ok()) {
      return fail(found.error());
    }
    if (!found.value()) {
      return kNothing;
    }
    outcome.specials = writer.specials();
    return done(writer.take());
  });
}

/// What `config get --json` prints for the key at `key` in the text, without the newline.
int corvel_json(const char* text, std::size_t text_size, const char* key, std::size_t key_size,
                int bits) {
  return look_up(text, text_size, key, key_size, bits,
                 [](std::string_view t, const Key& k, const config_file::Options& o) {
                   return config_file::read_json(t, k, o);
                 });
}

/// The text with the edits of the edit blob applied in order.
int corvel_patch(const char* text, std::size_t text_size, const char* edits, std::size_t edits_size,
                 int bits) {
  return guarded([&] {
    const config_file::Options options = options_of(bits);
    Result<std::vector<KeyedPatch>, EditFailure> patches =
        read_edits(view(edits, edits_size), options);
    if (!patches.ok()) {
      return fail(patches.error());
    }
    const std::string_view old = view(text, text_size);
    Result<std::string, Error> patched = config_file::patch_toml(old, patches.value(), options);
    if (!patched.ok()) {
      const Error& error = patched.error();
      if (error.kind == Error::Kind::Parse) {
        return fail(error);
      }
      return fail(error, failing_edit(old, patches.value(), options));
    }
    return done(std::move(patched.value()));
  });
}

/// The unified diff from the old text to the new, both named `label`, as `--diff` prints it.
int corvel_diff(const char* old, std::size_t old_size, const char* now, std::size_t now_size,
                const char* label, std::size_t label_size) {
  return guarded([&] {
    return done(corvel::command::unified_diff(view(old, old_size), view(now, now_size),
                                              view(label, label_size)));
  });
}
}
