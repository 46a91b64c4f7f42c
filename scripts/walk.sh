#!/usr/bin/env bash
# A long random walk of a doctor's day over the main window (see
# tests/app/DoctorsDayWalkTest.cpp): ./scripts/walk.sh [SEED] [STEPS] [SQLite|PostgreSQL]
# Builds the tests if needed. PostgreSQL needs USWS_TEST_PG (test.sh starts a server).
set -euo pipefail
cd "$(dirname "$0")/.."
seed=${1:-$RANDOM}
steps=${2:-2000}
db=${3:-SQLite}
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target app_tests -j "$(nproc)"
echo "walk: seed $seed, $steps steps, $db"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} USWS_WALK_SEED=$seed USWS_WALK_STEPS=$steps \
  build/tests/app_tests --gtest_filter="Databases/DoctorsDayWalk.NoStepReachesAnotherStudysRecord/$db"
