// Any bytes: parsing never crashes; when they parse, writing the document gives a text that
// parses again, and writing that second document gives the same text again. Read as TOML 1.1,
// a text that TOML 1.0 reads is read the same, and written back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "document/parser.h"
#include "document/writer.h"
#include "fuzz_util.h"

using corvel::fuzz::check;
using corvel::fuzz::kVersion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  corvel::Result<corvel::document::Document> doc = corvel::document::parse_document(text, kVersion);
  if (!doc.ok()) {
    check(corvel::fuzz::is_report(doc.error()), "a failed parse gives a report");
    return 0;
  }
  std::string written;
  corvel::document::write_document(doc.value(), written);
  corvel::Result<corvel::document::Document> again =
      corvel::document::parse_document(written, kVersion);
  check(again.ok(), "a written document parses again");
  std::string rewritten;
  corvel::document::write_document(again.value(), rewritten);
  check(rewritten == written, "writing is idempotent");
  if constexpr (kVersion == corvel::TomlVersion::v1_1) {
    corvel::Result<corvel::document::Document> as_1_0 = corvel::document::parse_document(text);
    if (as_1_0.ok()) {
      std::string written_1_0;
      corvel::document::write_document(as_1_0.value(), written_1_0);
      check(written_1_0 == written, "a TOML 1.0 text is written back the same in 1.1 mode");
    }
  }
  return 0;
}
