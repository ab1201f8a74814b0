#!/usr/bin/env bash
# Times the Python module corvel against tomllib and tomlkit on the benchmark corpus, and
# writes the tables to bench/RESULTS-python.md.
#
#   bench/python_bench.sh [--sizes 1k,1m,20m] [--tomlkit-cap SECONDS]
#                         [--tomlkit-cap-large SECONDS] [--quick]
#
# Installs tomlkit and the Python headers from Debian's packages where it may (as root or with
# sudo), builds the module in build/python-bench and runs bench/python_bench.py with Debian's
# interpreter. Without tomlkit the editing peer is skipped with a note.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

source bench/install_wanted.sh
install_wanted python3 python3-dev python3-tomlkit cmake g++

cmake -S . -B build/python-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCORVEL_PYTHON=ON -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build build/python-bench --target corvel_python >/dev/null
PYTHONPATH=build/python-bench/python exec /usr/bin/python3 bench/python_bench.py "$@"
