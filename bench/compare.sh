#!/usr/bin/env bash
# Times corvel-core against the limit (reading and safely rewriting the same bytes) and against
# other TOML readers, on the benchmark corpus, and writes the table to bench/RESULTS.md.
#
#   bench/compare.sh [--sizes "1m 20m 100m"] [--peers-up-to 20m] [--quick] [--baseline BINARY]
#
# Installs hyperfine, GNU time and toml++ from Debian's packages where it may (as root or
# with sudo), builds the bench preset and the toml++ driver, generates the corpus, and runs
# bench/compare.py. Peers that cannot be had are skipped with a note in the table.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

source bench/install_wanted.sh
install_wanted hyperfine time libtomlplusplus-dev libbenchmark-dev python3
command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 1; }

cmake --workflow --preset bench >/dev/null
mkdir -p build/bench/peers
if [[ -f /usr/include/toml++/toml.hpp || -f /usr/include/toml++/toml.h ]]; then
  g++ -std=c++17 -O2 -o build/bench/peers/tomlpp_parse bench/tomlpp_parse.cc
fi

exec python3 bench/compare.py "$@"
