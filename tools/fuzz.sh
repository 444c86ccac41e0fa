#!/usr/bin/env bash
# Runs each libFuzzer target of a CORVANE_FUZZ build for a bounded time.
#
#   tools/fuzz.sh BUILD_DIR SECONDS [TARGET...]      (targets: program snapshot json)
#
# With FUZZ_RUNS=N set, each target instead runs N inputs from a fixed seed, so a run is the
# same on every machine (the check `make test` does); SECONDS is then ignored.
#
# New inputs go to BUILD_DIR/fuzz-work/TARGET (the committed seeds are only read); a
# finding stops that target, is written to BUILD_DIR/fuzz-artifacts/ and makes the script
# fail. Keep a finding by copying it into corvane-core/fuzz/regressions/TARGET/, where the
# replay tests run it on every `make test`.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(program snapshot json)

fuzz=corvane-core/fuzz
bin=$build/corvane-core/fuzz
work=$build/fuzz-work
artifacts=$build/fuzz-artifacts/
mkdir -p "$work" "$artifacts"

seeds_of() {
    case $1 in
    program) echo "$fuzz/corpus/program tests/programs corvane-core/tests/corpus/valid corvane-core/tests/corpus/invalid" ;;
    json) echo "$fuzz/corpus/json" ;;
    snapshot)
        "$bin/make_snapshot_seeds" "$build/fuzz-snapshot-seeds" "$fuzz/corpus/program" >&2
        echo "$build/fuzz-snapshot-seeds" ;;
    esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for t in "${targets[@]}"; do
    mkdir -p "$work/$t"
    dict=()
    [ "$t" = program ] && dict=(-dict=$fuzz/program.dict)
    if [ -n "${FUZZ_RUNS:-}" ]; then
        bound=(-runs="$FUZZ_RUNS" -seed=1)
        echo "== fuzzing $t for $FUZZ_RUNS inputs from a fixed seed"
    else
        bound=(-max_total_time="$seconds")
        echo "== fuzzing $t for ${seconds}s"
    fi
    # -timeout: one input taking longer (a slow parse, a missed time limit) is a finding.
    # -rss_limit_mb/-malloc_limit_mb: a run that takes far more than its memory limit is one.
    # (A failed run ends with "Done N runs in S second(s)" missing: its log shows the finding.)
    if ! "$bin/fuzz_$t" "${dict[@]}" "${bound[@]}" -timeout=5 \
        -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len=8192 -print_final_stats=1 \
        -artifact_prefix="$artifacts" "$work/$t" $fuzz/regressions/$t $(seeds_of "$t") \
        >"$work/$t.log" 2>&1; then
        status=1
        echo "!! fuzz_$t found a failure (log $work/$t.log, input in $artifacts):"
        grep -m 20 -E "ERROR|SUMMARY|fuzz check failed|Test unit written" "$work/$t.log" || tail -20 "$work/$t.log"
    fi
    grep -E "stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added" "$work/$t.log" | tr '\n' ' '
    echo
done
exit $status
