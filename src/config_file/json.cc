// read_json and write_json: a value of a config document as one line of JSON, written by a
// ValueVisitor.
#include <string.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "corvel/config_file.hpp"
#include "support/float_text.h"

namespace corvel::config_file {
namespace {

// The bytes that a JSON string escapes: the quote, the backslash and the control characters.
bool must_escape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\';
}

// Where the first byte from `from` on that must be escaped stands, or the size of `text`. Eight
// bytes at a time: most strings have none.
std::size_t to_escape(std::string_view text, std::size_t from) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  std::size_t i = from;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    memcpy(&word, text.data() + i, 8);
    // A high bit for each byte below 0x20, or equal to the quote or the backslash (and maybe
    // for a byte next to one, which the byte-wise look below sorts out).
    const std::uint64_t below = (word - kOnes * 0x20) & ~word;
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    const std::uint64_t hits =
        (below | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) & kHighs;
    if (hits != 0) {
      break;
    }
  }
  for (; i < text.size() && !must_escape(static_cast<unsigned char>(text[i])); ++i) {
  }
  return i;
}

// A JSON text goes to its sink in pieces of this size, from one buffer that is used again.
constexpr std::size_t kPiece = std::size_t{1} << 16;
// Room for any number and for the longest escape.
constexpr std::size_t kRoom = 32;

class JsonWriter final : public ValueVisitor {
 public:
  explicit JsonWriter(const TextSink& sink) : sink_(sink), buffer_(kPiece, '\0') {}

  /// Hands what is left to the sink.
  void finish() { flush(); }

  void begin_table() override {
    before_value();
    put('{');
    filled_.push_back(0);
  }
  void key(std::string_view decoded) override {
    separate();
    write_string(decoded);
    put(':');
    after_key_ = true;
  }
  void end_table() override {
    put('}');
    filled_.pop_back();
  }
  void begin_array() override {
    before_value();
    put('[');
    filled_.push_back(0);
  }
  void end_array() override {
    put(']');
    filled_.pop_back();
  }
  void string(std::string_view decoded) override {
    before_value();
    write_string(decoded);
  }
  void integer(std::int64_t value) override {
    before_value();
    put_number(value);
  }
  void floating(double value) override {
    before_value();
    // JSON has no infinities and no NaN.
    if (std::isnan(value)) {
      put("\"nan\"");
    } else if (std::isinf(value)) {
      put(value < 0 ? "\"-inf\"" : "\"inf\"");
    } else {
      const std::string_view number = put_number(value);
      // A reader that tells integers from floats reads "3.0" as the float it is.
      if (number.find_first_of(".e") == std::string_view::npos) {
        put(".0");
      }
    }
  }
  void boolean(bool value) override {
    before_value();
    put(value ? "true" : "false");
  }
  void date_time(std::string_view source, DateTimeKind) override {
    before_value();
    write_string(source);
  }

 private:
  void flush() {
    if (used_ != 0) {
      sink_(std::string_view(buffer_.data(), used_));
      used_ = 0;
    }
  }
  // Makes room for `size` more bytes in the buffer.
  void room(std::size_t size) {
    if (kPiece - used_ < size) {
      flush();
    }
  }
  void put(char c) {
    room(1);
    buffer_[used_++] = c;
  }
  void put(std::string_view text) {
    room(text.size());
    // A text longer than the buffer goes on by itself.
    if (text.size() > kPiece) {
      sink_(text);
      return;
    }
    memcpy(buffer_.data() + used_, text.data(), text.size());
    used_ += text.size();
  }
  template <typename Number>
  std::string_view put_number(Number value) {
    room(kRoom);
    char* begin = buffer_.data() + used_;
    char* const limit = buffer_.data() + kPiece;
    std::to_chars_result written;
    if constexpr (std::is_floating_point_v<Number>) {
      written = support::write_double(begin, limit, value);
    } else {
      written = std::to_chars(begin, limit, value);
    }
    char* const end = written.ptr;
    used_ += static_cast<std::size_t>(end - begin);
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
  }

  // The comma in front of every element or entry but the first of its container.
  void separate() {
    if (!filled_.empty()) {
      if (filled_.back() != 0) {
        put(',');
      }
      filled_.back() = 1;
    }
  }
  // A value of an entry follows its key; one of an array takes its comma.
  void before_value() {
    if (after_key_) {
      after_key_ = false;
    } else {
      separate();
    }
  }

  // A JSON string: the quote, the backslash and the control characters escaped, the rest as
  // it is (the text is UTF-8, as JSON wants it). Runs of plain bytes go in one copy.
  void write_string(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    put('"');
    std::size_t plain = 0;
    for (std::size_t i = to_escape(text, 0); i < text.size(); i = to_escape(text, i + 1)) {
      const auto c = static_cast<unsigned char>(text[i]);
      put(text.substr(plain, i - plain));
      plain = i + 1;
      switch (c) {
        case '"':
          put("\\\"");
          break;
        case '\\':
          put("\\\\");
          break;
        case '\b':
          put("\\b");
          break;
        case '\f':
          put("\\f");
          break;
        case '\n':
          put("\\n");
          break;
        case '\r':
          put("\\r");
          break;
        case '\t':
          put("\\t");
          break;
        default: {
          const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          put(std::string_view(escape, sizeof escape));
        }
      }
    }
    put(text.substr(plain));
    put('"');
  }

  const TextSink& sink_;
  std::string buffer_;  // kPiece bytes, of which the first `used_` wait for the sink
  std::size_t used_ = 0;
  std::vector<unsigned char> filled_;  // for each open container: whether it holds anything
  bool after_key_ = false;
};

}  // namespace

Result<std::optional<std::string>, Error> read_json(std::string_view text, const Key& key,
                                                    const Options& options) {
  using Found = Result<std::optional<std::string>, Error>;
  std::string out;
  const TextSink append = [&](std::string_view piece) { out += piece; };
  JsonWriter writer(append);
  Result<bool, Error> found = visit_value(text, key, writer, options);
  writer.finish();
  if (!found.ok()) {
    return Found::failure(std::move(found.error()));
  }
  if (!found.value()) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>(std::move(out));
}

Result<bool, Error> write_json(std::string_view text, const Key& key, const TextSink& sink,
                               const Options& options) {
  JsonWriter writer(sink);
  Result<bool, Error> found = visit_value(text, key, writer, options);
  writer.finish();
  return found;
}

}  // namespace corvel::config_file
