#!/usr/bin/env bash
# Sanitized round trips and model invariant checks on made-up inputs.
#
#   fuzz/stress.sh [CASES]          default 20000
#
# Builds the tool and the library with AddressSanitizer and
# UndefinedBehaviorSanitizer into $BUILD (default build-fuzz-stress), then
#  1. fuzz/tree_check: encodes CASES random structured inputs with the model
#     and checks the active contexts after every position, then every input of
#     11 letters over three under a few small-order settings;
#  2. fuzz/encode_stress.py: packs and unpacks CASES inputs with the tool under
#     many option sets, comparing the bytes.
# Failing inputs are kept in $KEEP (default $BUILD/stress-failures).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
CASES=${1:-20000}
BUILD=${BUILD:-$ROOT/build-fuzz-stress}
KEEP=${KEEP:-$BUILD/stress-failures}
JOBS=${JOBS:-$(nproc)}

# RelWithDebInfo with the Release optimisation, for reports with lines, and
# the assertions on, which tree_check relies on.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORL_SANITIZE=ON -DVORL_TESTS=OFF -DVORL_FUZZ=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" >/dev/null
ninja -C "$BUILD" vorl tree_check >/dev/null
mkdir -p "$KEEP"

status=0
echo "== model invariants, $CASES random inputs"
# --unknown-only: a slot past its path's end once memory is full is a known
# state (fuzz/findings/README.md); what is reported is such a slot reading a
# byte not yet known. Leave it out to see the state itself.
"$BUILD/tree_check" --count "$CASES" --seed "${SEED:-1}" --out "$KEEP" --unknown-only | tail -20 || status=1
for opts in "/o1 /do16" "/o2 /do32" "/o3" "/o0"; do
  echo "== model invariants, every 11-letter input over abc with $opts"
  # shellcheck disable=SC2086
  "$BUILD/tree_check" --all 11 3 $opts | tail -6 || status=1
done
echo "== round trips, $CASES inputs"
python3 fuzz/encode_stress.py "$BUILD/vorl" --count "$CASES" --seed "${SEED:-1}" --jobs "$JOBS" --keep "$KEEP" \
  | tail -20 || status=1
exit $status
