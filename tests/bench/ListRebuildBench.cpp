// Rebuilding the message list from a table of 10,000 records (hint 0), as
// after a listing, with the window shown on the offscreen platform. Timed
// up to and including the repaint that follows.
//   BM_Rebuild/list           the list alone
//   BM_Rebuild/list_and_preview  with the preview pane attached after it, as in
//                             the main window (each row the rebuild fills is
//                             announced to it)

#include "bench/ListBench.h"

namespace {

void BM_Rebuild(benchmark::State& state, bool withPreview) {
    benchmails::ShownList shown(withPreview);
    for (auto _ : state) shown.Rebuild();
    if (shown.list->GetItemCount() != benchmails::kRows) {
        state.SkipWithError("the list does not hold every row");
    }
    state.counters["rows"] = shown.list->GetItemCount();
}

}  // namespace

BENCHMARK_CAPTURE(BM_Rebuild, list, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Rebuild, list_and_preview, true)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return benchmails::RunBenchmarks(argc, argv); }
