// Rebuilding the message list from a table of 10,000 records (or
// SPOOLIX_BENCH_ROWS; hint 0), as
// after a listing, with the window shown on the offscreen platform. Timed
// up to and including the repaint that follows.
//   BM_Rebuild/list           the list alone
//   BM_Rebuild/list_and_preview  with the preview pane attached after it, as in
//                             the main window (each row the rebuild fills is
//                             announced to it)
//   BM_Rebuild/list_and_readable_preview  the same with the preview in the
//                             readable view, body shown
//   BM_RebuildAfterIdle       a rebuild (as after a deletion) of a list whose
//                             rows had all their texts and what sorting and
//                             finding compare made while idle, with the
//                             preview (the idle time is not timed)
//   BM_PreparedAfterRebuild   a rebuild of a list of rows not made yet, then
//                             the program idle until the list has made what
//                             sorting and finding compare (both timed: when
//                             a sort or find no longer waits for anything)

#include "bench/ListBench.h"

namespace {

void BM_Rebuild(benchmark::State& state, bool withPreview, bool readable) {
    benchmails::ShownList shown(withPreview, readable);
    for (auto _ : state) shown.Rebuild();
    if (shown.list->GetItemCount() != benchmails::Rows()) {
        state.SkipWithError("the list does not hold every row");
    }
    state.counters["rows"] = shown.list->GetItemCount();
}

void BM_RebuildAfterIdle(benchmark::State& state) {
    benchmails::ShownList shown(true);
    for (auto _ : state) {
        state.PauseTiming();
        shown.Idle();
        state.ResumeTiming();
        shown.Rebuild();
    }
    state.counters["rows"] = shown.list->GetItemCount();
}

void BM_PreparedAfterRebuild(benchmark::State& state) {
    benchmails::ShownList shown(true);
    for (auto _ : state) {
        shown.Rebuild();
        shown.Idle();
    }
    state.counters["rows"] = shown.list->GetItemCount();
}

}  // namespace

BENCHMARK_CAPTURE(BM_Rebuild, list, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rebuild, list_and_preview, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rebuild, list_and_readable_preview, true, true)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_RebuildAfterIdle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreparedAfterRebuild)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return benchmails::RunBenchmarks(argc, argv); }
