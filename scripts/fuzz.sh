#!/usr/bin/env bash
# Builds the blob-decoder fuzzer with clang (ASan, UBSan, libFuzzer) in its
# own build folder and runs it for a bounded time from the seed corpus. Any
# crash, leak, sanitizer report or out-of-proportion allocation fails it.
# Usage: scripts/fuzz.sh   (LARKBOX_FUZZ_SECONDS, LARKBOX_FUZZ_BUILD_DIR to adjust)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${LARKBOX_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${LARKBOX_FUZZ_SECONDS:-60}

CXX=clang++-14 cmake -S fuzz -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build_dir" -j2 fuzz_blob_decoders

# A fresh working corpus each run keeps the script idempotent; the committed
# seeds stay untouched.
work="$build_dir/corpus"
rm -rf "$work" "$build_dir/findings"
mkdir -p "$work" "$build_dir/findings"
cp fuzz/corpus/* "$work/"

"$build_dir/fuzz_blob_decoders" "$work" \
  -max_total_time="$seconds" \
  -max_len=65536 \
  -timeout=10 \
  -rss_limit_mb=2048 \
  -malloc_limit_mb=512 \
  -artifact_prefix="$build_dir/findings/" \
  -print_final_stats=1
echo "fuzz: no findings in ${seconds}s"
