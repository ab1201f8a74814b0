// read_json and write_json: a value of a config document as one line of JSON, written by a
// ValueVisitor.
#include <string.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "corvel/config_file.hpp"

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

// A JSON text that goes to a sink in pieces of about this size, so that its memory is reused.
constexpr std::size_t kPiece = std::size_t{1} << 16;

class JsonWriter final : public ValueVisitor {
 public:
  /// Writes into `out`, handing it to `sink` (when there is one) whenever it has grown to a
  /// piece, and emptying it.
  JsonWriter(std::string& out, const TextSink* sink) : out_(out), sink_(sink) {}

  /// Hands what is left to the sink.
  void finish() {
    if (sink_ != nullptr && !out_.empty()) {
      (*sink_)(out_);
      out_.clear();
    }
  }

  void begin_table() override {
    before_value();
    out_ += '{';
    filled_.push_back(false);
  }
  void key(std::string_view decoded) override {
    separate();
    write_string(decoded);
    out_ += ':';
    after_key_ = true;
  }
  void end_table() override {
    out_ += '}';
    filled_.pop_back();
  }
  void begin_array() override {
    before_value();
    out_ += '[';
    filled_.push_back(false);
  }
  void end_array() override {
    out_ += ']';
    filled_.pop_back();
  }
  void string(std::string_view decoded) override {
    before_value();
    write_string(decoded);
  }
  void integer(std::int64_t value) override {
    before_value();
    append_number(value);
  }
  void floating(double value) override {
    before_value();
    // JSON has no infinities and no NaN.
    if (std::isnan(value)) {
      out_ += "\"nan\"";
    } else if (std::isinf(value)) {
      out_ += value < 0 ? "\"-inf\"" : "\"inf\"";
    } else {
      const std::size_t begin = out_.size();
      append_number(value);
      // A reader that tells integers from floats reads "3.0" as the float it is.
      if (out_.find_first_of(".e", begin) == std::string::npos) {
        out_ += ".0";
      }
    }
  }
  void boolean(bool value) override {
    before_value();
    out_ += value ? "true" : "false";
  }
  void date_time(std::string_view source, DateTimeKind) override {
    before_value();
    write_string(source);
  }

 private:
  template <typename Number>
  void append_number(Number value) {
    char digits[32];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    out_.append(digits, end);
  }

  // The comma in front of every element or entry but the first of its container.
  void separate() {
    if (sink_ != nullptr && out_.size() >= kPiece) {
      (*sink_)(out_);
      out_.clear();
    }
    if (!filled_.empty()) {
      if (filled_.back()) {
        out_ += ',';
      }
      filled_.back() = true;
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
  // it is (the text is UTF-8, as JSON wants it). Runs of plain bytes go in one append.
  void write_string(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    std::size_t plain = 0;
    for (std::size_t i = to_escape(text, 0); i < text.size(); i = to_escape(text, i + 1)) {
      const auto c = static_cast<unsigned char>(text[i]);
      out_.append(text.data() + plain, i - plain);
      plain = i + 1;
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default:
          out_ += "\\u00";
          out_ += kHex[c >> 4];
          out_ += kHex[c & 0xF];
      }
    }
    out_.append(text.data() + plain, text.size() - plain);
    out_ += '"';
  }

  std::string& out_;
  const TextSink* sink_;
  std::vector<bool> filled_;  // for each open container: whether it holds anything yet
  bool after_key_ = false;
};

}  // namespace

Result<std::optional<std::string>, Error> read_json(std::string_view text, const Key& key,
                                                    const Options& options) {
  using Found = Result<std::optional<std::string>, Error>;
  std::string out;
  JsonWriter writer(out, nullptr);
  Result<bool, Error> found = visit_value(text, key, writer, options);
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
  std::string out;
  out.reserve(kPiece + 4096);
  JsonWriter writer(out, &sink);
  Result<bool, Error> found = visit_value(text, key, writer, options);
  writer.finish();
  return found;
}

}  // namespace corvel::config_file
