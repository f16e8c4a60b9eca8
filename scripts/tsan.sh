#!/usr/bin/env bash
# Thread check: builds the library and the unit tests with ThreadSanitizer
# in build-tsan/ and runs the multistart, multi-algorithm and tuner tests,
# whose runs use several threads,
# the sparse LDL^T tests (parallel subtrees, concurrent factorisations) and
# the task machine's tests (workers of one parallel region sharing one lock)
# with solutions built from bare points on several workers at once, and the
# cut separation of several workers on one main context, and whole tree
# searches on four workers, strong-branching evaluations and cutting-plane
# rounds among them, and searches under the diving and GUB rules, with
# reduced-cost fixing, with the rounding step, with the local-search runs,
# with the construction heuristics, the dives, the neighbourhood sub-MIPs and
# the multistart of the root relaxation, and the mixed-integer suite's
# searches on several workers.
#
# It builds with clang and its OpenMP runtime: libgomp is not instrumented,
# so under TSan its barriers and critical sections would look like no
# synchronisation at all and every parallel region would be reported. The
# Archer tool of the LLVM runtime hands the OpenMP synchronisation to TSan,
# and ignore_noninstrumented_modules keeps the uninstrumented libraries
# (OpenBLAS, MUMPS, the runtime itself) out of the reports.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

CXX_BIN=$(command -v clang++)
C_BIN=$(command -v clang)
RESOURCE_DIR=$("$CXX_BIN" -print-resource-dir)
ARCHER=$(ls "$RESOURCE_DIR"/../../libarcher.so 2>/dev/null || true)
if [ -z "$ARCHER" ]; then
  echo "tsan: libarcher.so not found beside $CXX_BIN's OpenMP runtime" >&2
  exit 1
fi

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$C_BIN" -DCMAKE_CXX_COMPILER="$CXX_BIN" \
  -DULMORA_SANITIZE_THREAD=ON -DULMORA_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build-tsan --target ulmora_tests --parallel "${TSAN_JOBS:-$(nproc)}"

export OMP_TOOL_LIBRARIES="$ARCHER"
export TSAN_OPTIONS="ignore_noninstrumented_modules=1 halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}"
# The allocation-failure test is left out: its test hook counts down
# without a lock by design.
ctest --test-dir build-tsan --output-on-failure --timeout 600 -R '^(Multistart|MultiAlgorithm|Tuner\.|Ldlt|TaskMachine|MipSolutionThreads|SeparationConcurrency|ZeroHalfSeparator\.FourThreads|MipDriver|MipTaskManager|TreeSearch|NodeTask|InitialTask|ContextHooks|BuildContext|SolverTaskBase|StrongBranching|ReliabilityBranching|ReducedCostFixing|DivingRule|GubBranching|HeuristicRounding|LocalSearchTask|HeuristicSchedule|MisqpTask|MpecTask|RepairTask|DichotomicRounding|MultiStart|SubMipTasks|RensSearch|RinsSearch|LocalBranchingSearch|DivingSearch|HeuristicStrategy|CutRoundSolve|DefaultOptions|MipSuite)' -E '^MultistartAllocation'
