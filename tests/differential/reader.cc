// Answers read_value for many documents and key texts read from standard input, so that
// differential.py needs one process in all instead of one per value.
//
// Each request is "<text length> <key count>" and LF, the text, then for each key "<key length>"
// and LF and the key. The answer to each key, on standard output, is "found <length>", "none 0"
// or "error <length>", LF, and that many bytes: the value text or the message. The texts must be
// UTF-8, as the tool checks before it reads a file. With the arguments "--toml VERSION" the
// texts are read as that TOML version, as the tool's option of that name does.
#include <cstddef>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "corvel/config_file.hpp"
#include "corvel/result.hpp"

namespace {

/// Reads "<number>" and the LF after it; false at the end of the input or on a malformed line.
bool read_length(std::istream& in, std::size_t& length) {
  return static_cast<bool>(in >> length) && in.get() == '\n';
}

/// Reads exactly `length` bytes.
bool read_bytes(std::istream& in, std::size_t length, std::string& out) {
  out.assign(length, '\0');
  return static_cast<bool>(in.read(out.data(), static_cast<std::streamsize>(length)));
}

void append_answer(std::string_view tag, std::string_view body, std::string& out) {
  out += tag;
  out += ' ';
  out += std::to_string(body.size());
  out += '\n';
  out += body;
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  corvel::config_file::Options options;
  if (argc == 3 && std::string_view(argv[1]) == "--toml") {
    const std::optional<corvel::TomlVersion> version = corvel::toml_version_named(argv[2]);
    if (!version) {
      return 2;
    }
    options.toml = *version;
  } else if (argc != 1) {
    return 2;
  }
  std::size_t text_length = 0;
  std::size_t keys = 0;
  std::string text;
  std::string key;
  std::string out;
  while (std::cin >> text_length >> keys && std::cin.get() == '\n') {
    if (!read_bytes(std::cin, text_length, text)) {
      return 1;
    }
    out.clear();
    for (std::size_t i = 0; i < keys; ++i) {
      std::size_t key_length = 0;
      if (!read_length(std::cin, key_length) || !read_bytes(std::cin, key_length, key)) {
        return 1;
      }
      const corvel::Result<std::optional<std::string>, corvel::config_file::Error> value =
          corvel::config_file::read_value(text, corvel::config_file::Key(key), options);
      if (!value.ok()) {
        append_answer("error", value.error().message, out);
      } else if (value.value()) {
        append_answer("found", *value.value(), out);
      } else {
        append_answer("none", "", out);
      }
    }
    std::cout << out << std::flush;
  }
  return std::cin.eof() ? 0 : 1;
}
