#!/usr/bin/env bash
# A sweep over a pathway's key of a description file, run by the real net1:
# one row per value, the runs being the ones net1 itself makes.
set -euo pipefail
scripts=$1 build=$2 description=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
fail() { echo "description_sweep: FAIL: $*" >&2; exit 1; }
"$scripts/sweep.sh" -s 3 -p "rsvr->sink.probability=0.02,0.3" -a "--steps 1500" -k summary -j 2 -b "$build" \
  -o "$work/sweep" "$description" 2>"$work/err" || fail "sweep failed: $(cat "$work/err")"
column() {
  /usr/bin/python3 -c 'import csv, sys
print(" ".join(row[sys.argv[1]] for row in csv.DictReader(open(sys.argv[2]))))' "$1" "$2"
}
[[ $(column "rsvr->sink.probability" "$work/sweep/sweep.csv") == "0.02 0.3" ]] ||
  fail "the key's column: $(cat "$work/sweep/sweep.csv")"
# Each run's record holds its value, and the value reaches the network.
counts=()
for p in 0.02 0.3; do
  want=$("$build/drivers/net1" "$description" --seed 3 --steps 1500 --set "rsvr->sink.probability=$p" 2>/dev/null |
         grep -c '^syn rsvr [0-9]* sink ')
  got=$(find "$work/sweep/runs" -path "*probability-$p*" -name meta.json | head -1)
  [[ -n $got ]] || fail "no run folder for $p: $(find "$work/sweep/runs" -maxdepth 2)"
  [[ $(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["settings"]["rsvr->sink.probability"])' "$got") == "$p" ]] ||
    fail "the record of $p"
  counts+=("$want")
done
(( counts[0] > 0 && counts[1] > 5 * counts[0] )) || fail "rsvr->sink synapses: ${counts[*]}"
echo "ok: a sweep over rsvr->sink.probability of a description"
