// Parses a TOML file with toml++ and nothing else: the peer that compare.sh times.
#include <toml++/toml.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tomlpp_parse FILE\n");
    return 2;
  }
  try {
    const toml::table table = toml::parse_file(argv[1]);
    return table.empty() ? 1 : 0;
  } catch (const toml::parse_error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
