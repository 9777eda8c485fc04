#!/bin/sh
# A longer run of the rough-use tests: more random sessions per seed, more
# nodes at once, and the fault set repeated.
#   tests/e2e/soak.sh BUILD_DIR [SESSIONS_PER_SEED] [NODES] [ROUNDS]
set -eu
build=${1:?usage: soak.sh BUILD_DIR [SESSIONS_PER_SEED] [NODES] [ROUNDS]}
sessions=${2:-20}
nodes=${3:-40}
rounds=${4:-5}
round=1
while [ "$round" -le "$rounds" ]; do
    echo "round $round of $rounds: $sessions sessions per seed, $nodes nodes"
    VISTREL_RANDOM_SESSIONS=$sessions VISTREL_NODES=$nodes "$build/test_e2e" \
        --gtest_filter='Seeds/RandomCaller*:ManyNodes*:Prompts/CarrierDrop*:Work/*:Seeds/SignalAtRandom*:FullDisk*:ReadOnlyDoorDirectory*:Disks/*:VanishingFiles*' \
        --gtest_brief=1
    round=$((round + 1))
done
