#!/usr/bin/env bash
# Times the JavaScript package beside the JavaScript TOML libraries and the native command on
# the 1 MB files of the benchmark corpus, and writes the table to bench/RESULTS-js.md.
#
#   bench/js_bench.sh [--quick]
#
# Installs hyperfine from Debian's packages where it may, the peers (smol-toml and
# @decimalturn/toml-patch, pinned in bench/js-peers) from npm, builds the release and wasm
# presets, generates the corpus, and runs bench/js_bench.mjs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

source bench/install_wanted.sh
install_wanted hyperfine python3
command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 1; }
command -v em++ >/dev/null || { echo "em++ is needed (apt-get install emscripten)" >&2; exit 1; }

npm ci --prefix bench/js-peers --no-audit --no-fund >/dev/null
cmake --workflow --preset release >/dev/null
cmake --preset wasm >/dev/null
cmake --build --preset wasm >/dev/null
python3 bench/gen_corpus.py --sizes 1m

node bench/js_bench.mjs --package build/wasm/package --peers bench/js-peers \
  --tool build/release/corvel-core --corpus bench/corpus "$@" | tee bench/RESULTS-js.md
