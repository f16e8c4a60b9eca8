// Several workers separate at once on one main context, each into a pool
// of its own: the main context's separation records must count every call
// and every cut (the thread check of scripts/tsan.sh runs this test).
#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/alloc.h"
#include "core/fatal.h"
#include "cuts/cut_separation.h"
#include "cuts/cut_test_context.h"

TEST(SeparationConcurrency, RecordsCountEveryWorkersCuts) {
  constexpr int kThreads = 4, kRounds = 40;
  const double B = 1e20;
  // max y s.t. 3x + 2y <= 6, -3x + 2y <= 0; each node is a child with the same rows.
  const std::vector<CutTestRow> rows = {{{0, 1}, {3, 2}, -B, 6}, {{0, 1}, {-3, 2}, -B, 0}};
  CutTestContext main({1, 1}, {0, 0}, {3, 3}, rows);
  main.setPoint({1, 1.5});
  main.ctx->mip_method = opt::mip_method::Bb;
  main.ctx->mip_knapsack = opt::mip_knapsack::None;
  main.ctx->mip_zerohalf = opt::mip_zerohalf::None;
  main.ctx->mip_mir = opt::mip_mir::None;
  main.ctx->mip_clique = opt::mip_clique::None;
  main.ctx->mip_liftproject = opt::mip_liftproject::None;
  main.ctx->mip_gomory = opt::mip_gomory::Tree;
  for (MinlpSeparationDataType& r : main.ctx->cutSeparationData) initializeSeparationData(main.ctx, &r);

  // Worker k's node holds k + 1 prepared cuts y <= 1, violated at (1, 1.5).
  std::vector<std::unique_ptr<CutTestContext>> nodes;
  std::vector<MinlpCutPoolType*> pools(kThreads, nullptr);
  for (int k = 0; k < kThreads; ++k) {
    nodes.push_back(std::make_unique<CutTestContext>(std::vector<int>{1, 1}, std::vector<double>{0, 0},
                                                     std::vector<double>{3, 3}, rows));
    UM_context* node = nodes.back()->ctx;
    nodes.back()->setPoint({1, 1.5});
    node->useGomoryCuts = 1;
    node->gomoryCutCount = k + 1;
    ulm_malloc_double(node, &node->gomoryCutRhs, k + 1);
    ulm_malloc_double(node, &node->gomoryCutCoefs, 2 * (k + 1));
    for (int c = 0; c <= k; ++c) {
      node->gomoryCutRhs[c] = 1.0;
      node->gomoryCutCoefs[2 * c + 1] = 1.0;
    }
    pools[k] = poolInit(node, nullptr, ULM_POOL_GENERATED, 1024);
  }

  std::atomic<int> failures{0}, ran{0};
#pragma omp parallel num_threads(kThreads)
  {
    const int k = omp_get_thread_num();
    UM_context* node = nodes[k]->ctx;
    for (int round = 0; round < kRounds; ++round) {
      node->run.gomoryCutsTaken = 0;
      try {
        if (minlpCallCutSeparation(main.ctx, node, 0, pools[k], node->x, nullptr, nullptr, 1) == 0) ++ran;
      } catch (...) {
        ++failures;
      }
    }
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ran.load(), kThreads * kRounds);
  const MinlpSeparationDataType& gomory = main.ctx->cutSeparationData[ULM_SEP_GOMORY];
  EXPECT_EQ(gomory.calls, kThreads * kRounds);
  int poolCuts = 0;
  for (int k = 0; k < kThreads; ++k) {
    EXPECT_EQ(poolGetNumCuts(pools[k]), (k + 1) * kRounds);
    poolCuts += poolGetNumCuts(pools[k]);
    poolFree(pools[k]);
    ulm_free_any(&pools[k]);
  }
  EXPECT_EQ(gomory.treeCuts, poolCuts);
  EXPECT_EQ(gomory.treeCuts, (1 + 2 + 3 + 4) * kRounds);
}

TEST(SeparationConcurrency, WorkersAllocateWithoutTheMainContextsCallState) {
  // On the caller's thread the manager allocates on the main context; in a
  // worker a failed allocation throws there and leaves the main context's
  // return code alone.
  CutTestContext main({1}, {0}, {1});
  EXPECT_EQ(separationAllocContext(main.ctx), main.ctx);
  std::atomic<int> onMain{0}, failures{0};
#pragma omp parallel num_threads(2)
  {
    UM_context* actx = separationAllocContext(main.ctx);
    if (actx == main.ctx) ++onMain;
    double* block = nullptr;
    try {
      ulm_malloc_double(actx, &block, UINT64_MAX / 4);  // cannot be had
    } catch (const UlmFatal& f) {
      if (f.code == UM_RC_OUT_OF_MEMORY) ++failures;
    }
    ulm_free_double(&block);
  }
  EXPECT_EQ(onMain.load(), 0);
  EXPECT_EQ(failures.load(), 2);
  EXPECT_EQ(main.ctx->returnCode, 0);
}
