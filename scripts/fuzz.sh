#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds (30 by
# default). New inputs go to a scratch corpus; a crashing input is left under build/fuzz/crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"

scripts/install-deps.sh

names=(chord naming lead_sheet midi_file bpm)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${names[@]/%/_fuzzer}"
mkdir -p build/fuzz/crashes
for name in "${names[@]}"; do
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    echo "fuzzing $name for ${seconds}s"
    "build/fuzz/tests/fuzz/${name}_fuzzer" -max_total_time="$seconds" -print_final_stats=0 \
        -artifact_prefix=build/fuzz/crashes/ "$corpus" "tests/fuzz/seeds/$name" 2>&1 |
        grep -E '^(Done|==|SUMMARY|.*check failed)' || true
    # libFuzzer's own exit status is lost in the pipe; a crash leaves an artifact behind.
    if compgen -G "build/fuzz/crashes/*" >/dev/null; then
        echo "fuzzer $name found a failing input:" build/fuzz/crashes/*
        exit 1
    fi
done
