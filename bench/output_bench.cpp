// Micro-benchmarks of the output formatters. Each reports rows per second and the fitted
// complexity in the number of rows, which should come out as O(N).

#include <benchmark/benchmark.h>

#include "bench/rows.h"
#include "manager/cmd/table.h"
#include "manager/cmd/text_form.h"

namespace {

// The table of an `admin list` page with range(0) rows.
void BM_FormatTable(benchmark::State& state) {
  const auto rows = static_cast<int>(state.range(0));
  const std::string text = bench::AdminTableText(bench::AdminList(rows));
  size_t outBytes = 0;
  for (auto _ : state) {
    std::string table = redidore::FormatTable(text);
    outBytes = table.size();
    benchmark::DoNotOptimize(table);
  }
  state.SetItemsProcessed(state.iterations() * rows);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * outBytes));
  state.SetComplexityN(rows);
}
BENCHMARK(BM_FormatTable)->Arg(10)->Arg(1000)->Arg(20000)->Complexity(benchmark::oN);

// The one-line text form of a whole list reply with range(0) rows.
void BM_TextForm(benchmark::State& state) {
  const auto rows = static_cast<int>(state.range(0));
  const auto reply = bench::AdminList(rows);
  size_t outBytes = 0;
  for (auto _ : state) {
    std::string text = redidore::TextForm(&reply);
    outBytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations() * rows);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * outBytes));
  state.SetComplexityN(rows);
}
BENCHMARK(BM_TextForm)->Arg(10)->Arg(1000)->Arg(20000)->Complexity(benchmark::oN);

// The one-line text form of each row on its own, as a list printing one line per entry does.
void BM_TextFormPerRow(benchmark::State& state) {
  const auto rows = static_cast<int>(state.range(0));
  const auto reply = bench::AdminList(rows);
  for (auto _ : state) {
    size_t bytes = 0;
    for (const auto& row : reply.data()) bytes += redidore::TextForm(&row).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * rows);
  state.SetComplexityN(rows);
}
BENCHMARK(BM_TextFormPerRow)->Arg(10)->Arg(1000)->Arg(20000)->Complexity(benchmark::oN);

// The two message-list cells of each row of a `user-group list` page with range(0) rows.
void BM_MessageListForm(benchmark::State& state) {
  const auto rows = static_cast<int>(state.range(0));
  const auto reply = bench::UserGroupList(rows);
  for (auto _ : state) {
    size_t bytes = 0;
    for (const auto& group : reply.data()) {
      bytes += redidore::MessageListForm(group.network_groups()).size();
      bytes += redidore::MessageListForm(group.group_users()).size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * rows);
  state.SetComplexityN(rows);
}
BENCHMARK(BM_MessageListForm)->Arg(10)->Arg(1000)->Arg(20000)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
