// The tables of parse cases that the parser tests of both TOML versions share: a text with the
// report it must give, or with the dump of the model it must give.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string_view>

#include "corvel/result.hpp"
#include "corvel/toml_version.hpp"
#include "document/document.h"
#include "document/parser.h"
#include "model_dump.h"

namespace corvel::test {

struct ReportCase {
  std::string_view name;
  std::string_view input;
  std::string_view report;
};

struct DumpCase {
  std::string_view name;
  std::string_view input;
  std::string_view dump;
};

/// Checks that each case's input fails to parse as TOML `version` with exactly its report.
inline void expect_reports(std::span<const ReportCase> cases,
                           TomlVersion version = TomlVersion::v1_0) {
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<document::Document> doc = document::parse_document(c.input, version);
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(doc.error(), c.report);
  }
}

/// Checks that each case's input parses as TOML `version` into a model that dumps as its dump.
inline void expect_dumps(std::span<const DumpCase> cases,
                         TomlVersion version = TomlVersion::v1_0) {
  for (const DumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<document::Document, document::ParseError> doc = document::parse(c.input, version);
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(dump(doc.value()), c.dump);
  }
}

}  // namespace corvel::test
