#!/usr/bin/env bash
# Builds the program and its benchmarks, runs them all and prints a table of the figures.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset ci >/dev/null
cmake --build --preset ci
/usr/bin/python3 bench/run_all.py build/ci
