// Micro-benchmarks of the engine on the benchmark corpus: parse (as TOML 1.0 and 1.1), write,
// read_value and patch_toml, in bytes of input per second. The corpus is made by gen_corpus.py when
// missing.
//
//   build/bench/bench/engine_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "corvel/config_file.hpp"
#include "document/parser.h"
#include "document/writer.h"

namespace {

const char* const kShapes[] = {"lock", "wide", "mixed"};
const char* const kSizes[] = {"1k", "1m", "20m"};

const std::string& corpus(const std::string& name) {
  static std::map<std::string, std::string> texts;
  auto found = texts.find(name);
  if (found == texts.end()) {
    const std::string path = std::string(CORVEL_BENCH_CORPUS) + "/" + name + ".toml";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      const std::string generate =
          "python3 " CORVEL_BENCH_DIR "/gen_corpus.py " CORVEL_BENCH_CORPUS " --sizes 1k,1m,20m";
      if (std::system(generate.c_str()) != 0) {
        std::abort();
      }
      in.open(path, std::ios::binary);
    }
    found = texts.emplace(name, std::string(std::istreambuf_iterator<char>(in), {})).first;
  }
  return found->second;
}

// The key of a value near the end of each shape, and an existing key to set.
std::string last_key(const std::string& shape, const std::string& text) {
  const std::size_t line = text.rfind('\n', text.size() - 2) + 1;
  const std::string key = text.substr(line, text.find(' ', line) - line);
  if (shape == "lock") {
    return "version";  // the arrays of tables are not reachable by a key path
  }
  if (shape == "wide") {
    return "settings." + key;
  }
  return "title";
}

// `version` is the TOML version the text is read as: 1.1 mode must cost no more than 1.0.
void parse(benchmark::State& state, const std::string& name, corvel::TomlVersion version) {
  const std::string& text = corpus(name);
  for (auto _ : state) {
    auto doc = corvel::document::parse(text, version);
    benchmark::DoNotOptimize(doc.ok());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void write(benchmark::State& state, const std::string& name) {
  const std::string& text = corpus(name);
  auto doc = corvel::document::parse(text);
  std::string out;
  for (auto _ : state) {
    out.clear();
    corvel::document::write_document(doc.value(), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void read_value(benchmark::State& state, const std::string& shape, const std::string& name) {
  const std::string& text = corpus(name);
  const std::string key = last_key(shape, text);
  for (auto _ : state) {
    auto value = corvel::config_file::read_value(text, corvel::config_file::Key(key));
    benchmark::DoNotOptimize(value.ok());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void patch_toml(benchmark::State& state, const std::string& shape, const std::string& name) {
  const std::string& text = corpus(name);
  const std::vector<corvel::config_file::KeyedPatch> patches = {
      {corvel::config_file::Key(last_key(shape, text)), {corvel::config_file::Patch::Set{"1"}}}};
  for (auto _ : state) {
    auto patched = corvel::config_file::patch_toml(text, patches);
    benchmark::DoNotOptimize(patched.ok());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

const bool registered = [] {
  for (const char* shape : kShapes) {
    for (const char* size : kSizes) {
      const std::string name = std::string(shape) + "-" + size;
      benchmark::RegisterBenchmark(("parse/" + name).c_str(), parse, name,
                                   corvel::TomlVersion::v1_0);
      benchmark::RegisterBenchmark(("parse_1_1/" + name).c_str(), parse, name,
                                   corvel::TomlVersion::v1_1);
      benchmark::RegisterBenchmark(("write/" + name).c_str(), write, name);
      benchmark::RegisterBenchmark(("read_value/" + name).c_str(), read_value, shape, name);
      benchmark::RegisterBenchmark(("patch_toml/" + name).c_str(), patch_toml, shape, name);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
