// The toml-test suite run through the tool: every invalid file is rejected, every valid file is
// accepted and reads back its expected data, and every valid file is written back as itself.
// Each test runs on the TOML 1.0 selection, read as by default, and on the TOML 1.1 one, read
// with --toml 1.1.
//
// Each test walks its whole folder in one loop and reports every file that fails, with what
// went wrong, then prints how many files passed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "corvel/config_file.hpp"
#include "document/parser.h"
#include "document/writer.h"
#include "json.h"
#include "same_value.h"
#include "suite.h"
#include "write_back.h"

namespace corvel::conformance {
namespace {

using document::Document;

/// A file of invalid/ that the tool accepts on purpose, and why.
struct AcceptedInvalid {
  std::string_view file;  // relative to the suite folder
  std::string_view reason;
};

// None today: the tool rejects every invalid file of the suite.
constexpr std::array<AcceptedInvalid, 0> kAcceptedInvalid = {};

void print_count(std::string_view what, std::size_t passed, std::size_t total) {
  std::cout << "[ counted  ] " << passed << " of " << total << " " << what << "\n";
  ::testing::Test::RecordProperty("passed", static_cast<int>(passed));
  ::testing::Test::RecordProperty("files", static_cast<int>(total));
}

std::string visible(std::string_view text) {
  std::string out = "`";
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out + "`";
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(begin));
      return lines;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
}

// A positive decimal number at the start of `text`, which is advanced past it; 0 for none.
std::size_t take_number(std::string_view& text) {
  std::size_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc()) {
    return 0;
  }
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return number;
}

// What is wrong with `err` as the report of a parse error in `text`, or "" when nothing is: its
// first line names a line and a column, the next three show that line of the file with a
// caret under the column, a message follows, and the front end adds one newline after the
// report's own final LF.
std::string report_problem(std::string_view text, std::string_view err) {
  const std::vector<std::string_view> lines = split_lines(err);
  std::string_view first = lines[0];
  constexpr std::string_view kStart = "TOML parse error at line ";
  if (first.substr(0, kStart.size()) != kStart) {
    return "stderr is not a parse-error report: " + visible(err.substr(0, 200));
  }
  first.remove_prefix(kStart.size());
  const std::size_t line = take_number(first);
  constexpr std::string_view kColumn = ", column ";
  const bool has_column = first.substr(0, kColumn.size()) == kColumn;
  first.remove_prefix(has_column ? kColumn.size() : 0);
  const std::size_t column = has_column ? take_number(first) : 0;
  const std::vector<std::string_view> file_lines = split_lines(text);
  if (line == 0 || column == 0 || !first.empty() || line > file_lines.size()) {
    return "bad first line of the report: " + visible(lines[0]);
  }
  if (lines.size() < 7 || !err.ends_with("\n\n")) {
    return "report too short or not ended by LF and a newline: " + visible(err);
  }
  const std::string number = std::to_string(line);
  const std::string gutter(number.size() + 1, ' ');
  if (lines[1] != gutter + "|") {
    return "bad second line of the report: " + visible(lines[1]);
  }
  if (lines[2] != number + " | " + std::string(file_lines[line - 1])) {
    return "third line of the report is not line " + number + " of the file: " + visible(lines[2]);
  }
  const std::string carets = gutter + "|" + std::string(column, ' ') + "^";
  if (lines[3].substr(0, carets.size()) != carets ||
      lines[3].find_first_not_of('^', carets.size()) != std::string_view::npos) {
    return "caret line does not mark column " + std::to_string(column) + ": " + visible(lines[3]);
  }
  return "";
}

// What is wrong with `run` as the rejection of the invalid file `text`, or "".
std::string rejection_problem(std::string_view text, const BinaryRun& run) {
  if (run.signal != 0) {
    return "ended by signal " + std::to_string(run.signal);
  }
  if (run.status != 1) {
    return "exit status " + std::to_string(run.status) + ", stdout " + visible(run.out);
  }
  if (!run.out.empty()) {
    return "printed on stdout: " + visible(run.out);
  }
  // Text that is not UTF-8 is refused when the file is read, before any parse.
  if (!is_utf8(text)) {
    constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8\n";
    return run.err == kNotUtf8 ? "" : "not UTF-8, but stderr is " + visible(run.err);
  }
  return report_problem(text, run.err);
}

// The arguments that run `config get FILE ""` on the suite's version.
std::vector<std::string> get_root(const Suite& suite, const std::filesystem::path& file) {
  std::vector<std::string> args = suite.options;
  args.insert(args.end(), {"config", "get", file.string(), ""});
  return args;
}

class Conformance : public ::testing::TestWithParam<Suite> {};

TEST_P(Conformance, RejectsEveryInvalidFile) {
  const Suite& suite = GetParam();
  if (!suite_present(suite)) {
    GTEST_SKIP() << suite_missing(suite);
  }
  const std::vector<std::filesystem::path> files = toml_files(suite, "invalid");
  ASSERT_FALSE(files.empty()) << "no invalid files below " << suite.dir;
  std::size_t passed = 0;
  for (const std::filesystem::path& file : files) {
    const std::string name = suite_name(suite, file);
    const std::string text = read_file(file);
    const BinaryRun run = run_binary(get_root(suite, file));
    const auto accepted = std::find_if(kAcceptedInvalid.begin(), kAcceptedInvalid.end(),
                                       [&](const AcceptedInvalid& a) { return a.file == name; });
    std::string problem;
    if (accepted != kAcceptedInvalid.end()) {
      if (run.signal != 0 || run.status != 0) {
        problem = "accepted on purpose (" + std::string(accepted->reason) + "), but exit status " +
                  std::to_string(run.status) + ", stderr " + visible(run.err);
      }
    } else {
      problem = rejection_problem(text, run);
    }
    if (problem.empty()) {
      ++passed;
    } else {
      ADD_FAILURE() << name << ": " << problem;
    }
  }
  for (const AcceptedInvalid& accepted : kAcceptedInvalid) {
    EXPECT_TRUE(std::filesystem::is_regular_file(suite.dir / accepted.file))
        << "listed as accepted but not in the suite: " << accepted.file;
  }
  print_count("invalid files rejected", passed, files.size());
}

// What is wrong with the valid file `text`, whose expected data is `json`: the binary accepts
// it and prints the root listing that read_value gives; every leaf a key path reaches reads
// back its value, and every table and array is found. The leaves go through read_value, which
// gives the text the binary prints without its newline, to keep the test fast.
std::vector<std::string> valid_problems(const Suite& suite, const std::filesystem::path& file,
                                        std::string_view text, const Json& json,
                                        std::size_t& leaves) {
  std::vector<std::string> problems;
  const config_file::Options options{.toml = suite.version};
  const BinaryRun run = run_binary(get_root(suite, file));
  const Result<std::optional<std::string>, config_file::Error> root =
      config_file::read_value(text, config_file::Key(""), options);
  if (run.signal != 0 || run.status != 0 || !run.err.empty()) {
    problems.push_back("rejected: status " + std::to_string(run.status) + ", signal " +
                       std::to_string(run.signal) + ", stderr " + visible(run.err));
  } else if (!root.ok() || !root.value().has_value() || run.out != *root.value() + "\n") {
    problems.push_back("stdout for the root is not read_value's listing and a newline: " +
                       visible(run.out));
  }
  for (const Reachable& r : reachable(json)) {
    const Result<std::optional<std::string>, config_file::Error> got =
        config_file::read_value(text, config_file::Key(r.key), options);
    if (!got.ok()) {
      problems.push_back(r.key + ": read_value failed: " + got.error().message);
      continue;
    }
    if (!got.value().has_value()) {
      problems.push_back(r.key + ": not found");
      continue;
    }
    const std::string& printed = *got.value();
    if (r.kind == Reachable::Kind::Leaf) {
      ++leaves;
      if (!same_value(r.type, r.value, printed)) {
        problems.push_back(r.key + " (" + r.type + "): expected " + visible(r.value) +
                           ", printed " + visible(printed));
      }
    } else if (r.kind == Reachable::Kind::Array && !printed.starts_with('[')) {
      problems.push_back(r.key + ": expected an array, printed " + visible(printed));
    }
  }
  return problems;
}

TEST_P(Conformance, ReadsBackEveryValidFile) {
  const Suite& suite = GetParam();
  if (!suite_present(suite)) {
    GTEST_SKIP() << suite_missing(suite);
  }
  const std::vector<std::filesystem::path> files = toml_files(suite, "valid");
  ASSERT_FALSE(files.empty()) << "no valid files below " << suite.dir;
  std::size_t passed = 0;
  std::size_t leaves = 0;
  for (const std::filesystem::path& file : files) {
    std::filesystem::path json_file = file;
    json_file.replace_extension(".json");
    const Result<Json> json = parse_json(read_file(json_file));
    std::vector<std::string> problems;
    if (!json.ok()) {
      problems.push_back("expected data unreadable: " + json.error());
    } else {
      problems = valid_problems(suite, file, read_file(file), json.value(), leaves);
    }
    if (problems.empty()) {
      ++passed;
      continue;
    }
    std::string message = suite_name(suite, file) + ":";
    for (const std::string& p : problems) {
      message += "\n  " + p;
    }
    ADD_FAILURE() << message;
  }
  std::cout << "[ counted  ] " << leaves << " leaves compared\n";
  print_count("valid files accepted with their values", passed, files.size());
}

// The first line where `a` and `b` differ, for messages.
std::string first_difference(std::string_view a, std::string_view b) {
  const std::vector<std::string_view> la = split_lines(a);
  const std::vector<std::string_view> lb = split_lines(b);
  std::size_t i = 0;
  while (i < la.size() && i < lb.size() && la[i] == lb[i]) {
    ++i;
  }
  return "line " + std::to_string(i + 1) + ": " + (i < la.size() ? visible(la[i]) : "(end)") +
         " instead of " + (i < lb.size() ? visible(lb[i]) : "(end)");
}

std::vector<std::string_view> sorted_lines(std::string_view text) {
  std::vector<std::string_view> lines = split_lines(text);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// What is wrong with writing back the valid file `text`, or "". `regrouped` tells whether the
// output differs from the file by the order of its lines only.
std::string write_back_problem(std::string_view text, TomlVersion version, bool& regrouped) {
  const Result<Document> parsed = document::parse_document(text, version);
  if (!parsed.ok()) {
    return "does not parse:\n" + parsed.error();
  }
  std::string written;
  document::write_document(parsed.value(), written);
  const std::string expected = expected_write_back(text);
  regrouped = written != expected;
  if (regrouped && sorted_lines(written) != sorted_lines(expected)) {
    return "written back differently, at " + first_difference(written, expected);
  }
  const Result<Document> again = document::parse_document(written, version);
  if (!again.ok()) {
    return "the written text does not parse:\n" + again.error();
  }
  std::string rewritten;
  document::write_document(again.value(), rewritten);
  if (rewritten != written) {
    return "writing the written text again changes it, at " + first_difference(rewritten, written);
  }
  const std::string before = dump(parsed.value());
  const std::string after = dump(again.value());
  if (before != after) {
    return "the written text holds other data, at " + first_difference(after, before);
  }
  return "";
}

TEST_P(Conformance, WritesBackEveryValidFile) {
  const Suite& suite = GetParam();
  if (!suite_present(suite)) {
    GTEST_SKIP() << suite_missing(suite);
  }
  const std::vector<std::filesystem::path> files = toml_files(suite, "valid");
  ASSERT_FALSE(files.empty()) << "no valid files below " << suite.dir;
  std::size_t passed = 0;
  std::size_t regrouped_files = 0;
  for (const std::filesystem::path& file : files) {
    bool regrouped = false;
    const std::string problem = write_back_problem(read_file(file), suite.version, regrouped);
    if (!problem.empty()) {
      ADD_FAILURE() << suite_name(suite, file) << ": " << problem;
      continue;
    }
    ++passed;
    if (regrouped) {
      regrouped_files += 1;
      std::cout << "[ regroup  ] " << suite_name(suite, file) << "\n";
    }
  }
  std::cout << "[ counted  ] " << regrouped_files << " written back with regrouped lines\n";
  print_count("valid files written back", passed, files.size());
}

INSTANTIATE_TEST_SUITE_P(Suites, Conformance, ::testing::ValuesIn(suites()),
                         [](const ::testing::TestParamInfo<Suite>& param) {
                           return param.param.name;
                         });

}  // namespace
}  // namespace corvel::conformance
