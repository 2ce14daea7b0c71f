#!/usr/bin/env bash
# Builds the fuzzers with clang (ASan, UBSan, libFuzzer) in their own build
# folder and runs each for a bounded time from its seed corpus in
# fuzz/corpus/<target>. Any crash, leak, sanitizer report, hang or
# out-of-proportion allocation fails it; the input is left in
# <build>/findings/.
# Usage: scripts/fuzz.sh [target...]
#   (LARKBOX_FUZZ_SECONDS per target, default 30; LARKBOX_FUZZ_BUILD_DIR)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${LARKBOX_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${LARKBOX_FUZZ_SECONDS:-30}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(blob_decoders service_inputs export_inputs)
fi

# Line tables only: findings still point at file and line.
CXX=clang++-14 cmake -S fuzz -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" >/dev/null
ninja -C "$build_dir" -j"$(nproc)" "${targets[@]/#/fuzz_}"

# Fresh working corpora each run keep the script idempotent; the committed
# seeds stay untouched. The settings and state readers take files: theirs go
# to a scratch folder inside the build folder.
rm -rf "$build_dir/corpus" "$build_dir/findings" "$build_dir/scratch"
mkdir -p "$build_dir/findings" "$build_dir/scratch"
scratch=$(cd "$build_dir/scratch" && pwd)
for target in "${targets[@]}"; do
  work="$build_dir/corpus/$target"
  mkdir -p "$work"
  cp "fuzz/corpus/$target"/* "$work/"
  echo "fuzz: $target for ${seconds}s"
  TMPDIR="$scratch" "$build_dir/fuzz_$target" "$work" \
    -max_total_time="$seconds" \
    -max_len=65536 \
    -timeout=10 \
    -rss_limit_mb=2048 \
    -malloc_limit_mb=512 \
    -artifact_prefix="$build_dir/findings/$target-" \
    -print_final_stats=1
done
echo "fuzz: no findings in ${seconds}s per target (${targets[*]})"
