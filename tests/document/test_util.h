// Helpers shared by the document and config_file tests: writing a parsed text back, and
// reading the golden files.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/result.hpp"
#include "document/document.h"
#include "document/parser.h"
#include "document/writer.h"

namespace corvel::test {

/// The text that parsing `text` as TOML `version` and writing the document back gives, or the
/// parse-error report after "parse failed: ".
inline std::string written(std::string_view text, TomlVersion version = TomlVersion::v1_0) {
  const Result<document::Document> doc = document::parse_document(text, version);
  if (!doc.ok()) {
    return "parse failed: " + doc.error();
  }
  std::string out;
  document::write_document(doc.value(), out);
  return out;
}

/// The whole content of the file at `path`, byte for byte.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The paths of the files in `dir` whose names end in `suffix`, sorted.
inline std::vector<std::filesystem::path> files_ending(const std::filesystem::path& dir,
                                                       std::string_view suffix) {
  std::vector<std::filesystem::path> found;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      found.push_back(entry.path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

/// `path` with its name's `suffix` replaced by `replacement`.
inline std::filesystem::path sibling(const std::filesystem::path& path, std::string_view suffix,
                                     std::string_view replacement) {
  std::string name = path.filename().string();
  name.replace(name.size() - suffix.size(), suffix.size(), replacement);
  return path.parent_path() / name;
}

}  // namespace corvel::test
