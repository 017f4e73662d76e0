#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds (30 by
# default). New inputs go to a scratch corpus; a crashing input is left under build/fuzz/crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"

scripts/install-deps.sh

names=(chord naming lead_sheet midi_file midi_read bpm document)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${names[@]/%/_fuzzer}"
mkdir -p build/fuzz/crashes
# Two at a time, one for each core the machines this runs on have.
fuzz() {
    local name=$1 corpus="build/fuzz/corpus/$1"
    mkdir -p "$corpus"
    "build/fuzz/tests/fuzz/${name}_fuzzer" -max_total_time="$seconds" -print_final_stats=0 \
        -artifact_prefix="build/fuzz/crashes/${name}-" "$corpus" "tests/fuzz/seeds/$name" \
        >"build/fuzz/${name}.log" 2>&1 || true
    echo "fuzzed $name for ${seconds}s"
    grep -E '^(Done|==|SUMMARY|.*check failed)' "build/fuzz/${name}.log" || true
}
for ((i = 0; i < ${#names[@]}; i += 2)); do
    fuzz "${names[i]}" &
    if ((i + 1 < ${#names[@]})); then
        fuzz "${names[i + 1]}" &
    fi
    wait
done
# libFuzzer's own exit status is not kept; a crash leaves an artifact behind.
if compgen -G "build/fuzz/crashes/*" >/dev/null; then
    echo "a fuzzer found a failing input:" build/fuzz/crashes/*
    exit 1
fi
