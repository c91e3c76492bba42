#!/usr/bin/env bash
# Line and branch coverage of the source by the fuzzer's corpus.
#
#   fuzz/coverage.sh [QUEUE_DIRS...]     default build-fuzz/afl-out/*/queue
#
# Builds the tool with clang's source-based coverage into $BUILD (default
# build-fuzz-cov), decodes every file of the queues with it, and prints the
# per-file summary of llvm-cov.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${BUILD:-$ROOT/build-fuzz-cov}
FLAGS="-fprofile-instr-generate -fcoverage-mapping"
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORL_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$FLAGS" >/dev/null
ninja -C "$BUILD" vorl >/dev/null
[ $# -gt 0 ] || set -- "$ROOT"/build-fuzz/afl-out/*/queue
PROFILES=$BUILD/profiles
rm -rf "$PROFILES"
mkdir -p "$PROFILES"
find "$@" -type f -name 'id:*' -print0 |
  xargs -0 -P "$(nproc)" -I{} env LLVM_PROFILE_FILE="$PROFILES/decode-%8m.profraw" \
    timeout 60 "$BUILD/vorl" /decode /ts -- {} /dev/null >/dev/null 2>&1 || true
llvm-profdata merge -sparse "$PROFILES"/*.profraw -o "$BUILD/decode.profdata"
llvm-cov report "$BUILD/vorl" -instr-profile="$BUILD/decode.profdata" "$ROOT/src"
