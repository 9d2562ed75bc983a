// Sorting, finding and marking in the message list of 10,000 rows (or
// SPOOLIX_BENCH_ROWS), in the shown
// window of the offscreen platform, each timed up to and including the
// repaint that follows.
//   BM_Sort/<column>       a header click's sort, ascending and descending
//                          in turn (the order changes every time)
//   BM_SortDateAfterListing  the first sort by date after a rebuild, when
//                          every date is parsed (the rebuild is not timed)
//   BM_FirstSort/<column>  the first sort by a column after a rebuild and
//                          the idle time that follows it (neither timed),
//                          when the order of the texts is found
//   BM_Find/<text>         the find text set, then cleared again (both timed)
//   BM_FindAfterListing    the first find after a rebuild, when every sender
//                          and subject is folded (the rebuild is not timed)
//   BM_MarkSameSender      marking every message of the current one's sender,
//                          then unmarking all (both timed)

#include "bench/ListBench.h"

namespace {

void BM_Sort(benchmark::State& state, int column) {
    benchmails::ShownList shown(true);
    bool descending = false;
    for (auto _ : state) {
        shown.list->SortBy(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        QApplication::processEvents();
        descending = !descending;
    }
    state.counters["rows"] = shown.list->GetShownCount();
}

void BM_SortDateAfterListing(benchmark::State& state) {
    benchmails::ShownList shown(true);
    for (auto _ : state) {
        state.PauseTiming();
        shown.Rebuild();
        state.ResumeTiming();
        shown.list->SortBy(4, Qt::AscendingOrder);
        QApplication::processEvents();
    }
    state.counters["rows"] = shown.list->GetShownCount();
}

void BM_FirstSort(benchmark::State& state, int column) {
    benchmails::ShownList shown(true);
    for (auto _ : state) {
        state.PauseTiming();
        shown.Rebuild();
        shown.Idle();
        state.ResumeTiming();
        shown.list->SortBy(column, Qt::AscendingOrder);
        QApplication::processEvents();
    }
    state.counters["rows"] = shown.list->GetShownCount();
}

void BM_Find(benchmark::State& state, const char* text) {
    benchmails::ShownList shown(true);
    int found = 0;
    for (auto _ : state) {
        shown.list->SetFindText(QString::fromUtf8(text));
        QApplication::processEvents();
        found = shown.list->GetShownCount();
        shown.list->SetFindText(QString());
        QApplication::processEvents();
    }
    state.counters["found"] = found;
}

void BM_FindAfterListing(benchmark::State& state) {
    benchmails::ShownList shown(true);
    for (auto _ : state) {
        state.PauseTiming();
        shown.list->SetFindText(QString());
        shown.Rebuild();
        state.ResumeTiming();
        shown.list->SetFindText(QString::fromUtf8("ｗｅｅｋｌｙ ｒｅｐｏｒｔ"));
        QApplication::processEvents();
    }
    state.counters["found"] = shown.list->GetShownCount();
}

void BM_MarkSameSender(benchmark::State& state) {
    benchmails::ShownList shown(true);
    for (auto _ : state) {
        shown.list->OnMarkSameSender();
        QApplication::processEvents();
        shown.list->OnUnmarkAll();
        QApplication::processEvents();
    }
    state.counters["rows"] = shown.list->GetShownCount();
}

}  // namespace

BENCHMARK_CAPTURE(BM_Sort, number, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sort, size, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sort, date, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sort, sender, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Sort, subject, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortDateAfterListing)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstSort, date, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstSort, sender, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstSort, subject, 6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Find, half, "山田")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Find, few, "number 12")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Find, full_width, "ＲＥＰＯＲＴ")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAfterListing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkSameSender)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return benchmails::RunBenchmarks(argc, argv); }
