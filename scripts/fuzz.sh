#!/usr/bin/env bash
# Builds the libFuzzer programs of tests/fuzz with clang (installed when missing) in
# build-fuzz/ and runs each one: scripts/fuzz.sh [RUNS] [TARGET...]
# RUNS defaults to 10 million inputs per reader; new inputs go to build-fuzz/work/<target>/,
# faults to build-fuzz/artifacts/<target>/. Not part of test.sh: the corpora are replayed there.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
install_missing "${BUILD_PACKAGES[@]}" clang

runs=${1:-10000000}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(SettingsFile TemplateText BracketNotation Fr3Reader CallMessage SerialBytes
                                      AnnotationFile AnalyzeHeader DicomReader UploadQueue
                                      DicomQueueRow)
declare -A corpus=([SettingsFile]=settings [TemplateText]=template [BracketNotation]=bracket
                   [Fr3Reader]=fr3 [CallMessage]=call
                   [SerialBytes]=serial [AnnotationFile]=annotation [AnalyzeHeader]=analyze
                   [DicomReader]=dicom [UploadQueue]=upload [DicomQueueRow]=dicomqueue)

if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DUSWS_FUZZ=ON -DUSWS_HEADLESS=ON -DUSWS_BUILD_TESTS=OFF -DUSWS_BUILD_BENCH=OFF
fi
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]/#/fuzz}"

status=0
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/work/$t" "build-fuzz/artifacts/$t"
  echo "== fuzz$t: $runs inputs"
  # Freed pages stay with the process (handing them back to the system after every input
  # doubled the time of a run); 16 MB of quarantine still outlasts all an input frees.
  ASAN_OPTIONS=detect_leaks=1:malloc_context_size=3:allocator_release_to_os_interval_ms=-1:quarantine_size_mb=16 \
    "build-fuzz/tests/fuzz/fuzz$t" -runs="$runs" -timeout=10 \
    -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/artifacts/$t/" "build-fuzz/work/$t" "tests/fuzz/corpus/${corpus[$t]}" \
    || status=1
done
exit $status
