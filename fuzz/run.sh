#!/usr/bin/env bash
# Coverage-guided fuzzing of the decoder with AFL++.
#
#   fuzz/run.sh [SECONDS]          default 3600 (one hour)
#
# Builds the tool with AFL++ instrumentation, AddressSanitizer and
# UndefinedBehaviorSanitizer into $BUILD (default build-fuzz), packs a small
# seed corpus under several option sets, and runs $JOBS fuzzer instances
# (default 4: one main, the rest secondary) for the given time on
#   vorl /decode /ts -- <packed file> /dev/null
# Findings land in $OUT/<instance>/crashes and .../hangs (default
# $BUILD/afl-out). A previous $OUT is resumed rather than started afresh.
# See fuzz/README.md for reproducing a finding.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

SECONDS_TO_RUN=${1:-3600}
JOBS=${JOBS:-4}
BUILD=${BUILD:-$ROOT/build-fuzz}
OUT=${OUT:-$BUILD/afl-out}
TIMEOUT_MS=${TIMEOUT_MS:-3000}

if ! command -v afl-fuzz >/dev/null || ! command -v afl-clang-fast++ >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y afl++ cmake ninja-build python3
fi

# 1. The instrumented, sanitized tool: the project's own targets (VORL_FUZZ),
# compiled by afl-clang-fast++, with the assertions on. vorl-afl is the tool
# with a main() that defers the fork server; the post-processor, plain C, is
# loaded into afl-fuzz itself and so compiled by the plain C compiler.
# RelWithDebInfo with the Release optimisation: a Release library holds
# link-time-optimisation objects of the compiler's own.
CC=${CC:-cc} CXX=afl-clang-fast++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORL_SANITIZE=ON -DVORL_TESTS=OFF -DVORL_FUZZ=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" >/dev/null
ninja -C "$BUILD" vorl vorl-afl clamp_length >/dev/null
TARGET=$BUILD/vorl-afl

# 2. Seeds: short pieces of real files and a few made-up ones, packed under
# option sets that reach every branch of the model (path compression on and
# off, sparse contexts, tiny orders, deep orders, a memory limit that fills).
SEEDS=$BUILD/seeds
if [ ! -d "$SEEDS" ] || [ -z "$(ls -A "$SEEDS")" ]; then
  PLAIN=$BUILD/seed-inputs
  rm -rf "$PLAIN" "$SEEDS"
  mkdir -p "$PLAIN" "$SEEDS"
  python3 - "$PLAIN" "$ROOT/../shared/corpus" <<'EOF'
import os, random, sys
out, corpus = sys.argv[1], sys.argv[2]
def put(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
put("empty", b"")
put("one", b"A")
put("two", b"AB")
put("run", b"a" * 600)
put("abra", b"abracadabra " * 40)
rng = random.Random(1)
put("random", bytes(rng.randrange(256) for _ in range(400)))
put("bytes", bytes(range(256)) * 2)
put("period", (b"xyz" * 50 + b"xyq") * 4)
if os.path.isdir(corpus):
    for name in sorted(os.listdir(corpus)):
        path = os.path.join(corpus, name)
        if os.path.isfile(path) and name != "README.md":
            with open(path, "rb") as f:
                put("corpus-" + name, f.read(1200))
EOF
  i=0
  for opts in "" "/npc /o8" "/so8" "/o1" "/o0" "/o4 /do64" "/m23" "/npc /o3 /so4" "/o65536"; do
    for f in "$PLAIN"/*; do
      name=$(basename "$f")
      case "$opts" in "/o65536" | "/m23") [ "$name" = corpus-alice29.txt ] || [ "$name" = run ] || continue ;; esac
      # shellcheck disable=SC2086
      "$BUILD/vorl" /ts $opts -- "$f" "$SEEDS/$i-$name.vorled" >/dev/null 2>&1 || true
      i=$((i + 1))
    done
  done
  # Block-format files, with and without copies, and copy records stated wrongly.
  python3 fuzz/block_seeds.py "$BUILD/vorl" "$SEEDS"
fi

# 3. The fuzzers.
export AFL_CUSTOM_MUTATOR_LIBRARY=$BUILD/clamp_length.so
export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_NO_AFFINITY=${AFL_NO_AFFINITY:-1}
export AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=abort_on_error=1:halt_on_error=1:symbolize=0
INPUT=$SEEDS
[ -d "$OUT/main/queue" ] && INPUT=-
mkdir -p "$OUT"
pids=()
for ((j = 0; j < JOBS; j++)); do
  if [ "$j" -eq 0 ]; then role=(-M main); name=main; else role=(-S "s$j"); name=s$j; fi
  afl-fuzz "${role[@]}" -i "$INPUT" -o "$OUT" -m none -t "$TIMEOUT_MS" -V "$SECONDS_TO_RUN" \
    -- "$TARGET" /decode /ts -- @@ /dev/null >"$OUT/$name.log" 2>&1 &
  pids+=($!)
done
echo "fuzzing with $JOBS instances for $SECONDS_TO_RUN s; logs in $OUT/*.log"
for p in "${pids[@]}"; do wait "$p" || true; done
# The totals over all instances (afl-whatsup leaves out instances that ended).
awk -F' *: *' '$1 == "execs_done" { execs += $2 } $1 == "run_time" { seconds += $2 }
  $1 == "edges_found" && $2 > edges { edges = $2 } $1 == "total_edges" { total = $2 }
  END { printf "executions: %d in %d instance-seconds; edges: %d of %d instrumented\n", execs, seconds, edges, total }' \
  "$OUT"/*/fuzzer_stats
echo "crashes: $(find "$OUT"/*/crashes -type f ! -name README.txt 2>/dev/null | wc -l)," \
  "hangs: $(find "$OUT"/*/hangs -type f 2>/dev/null | wc -l)"
