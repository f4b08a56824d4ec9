// `update --description-replace-old` searches the description for the needle. The figures
// compare the linear search quarn uses with repeated std::string_view::find calls (naive in
// libstdc++) on the input that is worst for the naive one: a needle "aaa…ab" over "aaa…a".
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "base/text_search.hpp"

namespace {

struct Input {
  std::string text, needle;
};

Input worst(size_t textBytes, size_t needleBytes) {
  return {std::string(textBytes, 'a'), std::string(needleBytes - 1, 'a') + "b"};
}

void linear(benchmark::State& state) {
  Input in = worst(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(quarn::base::FindOccurrences(in.text, in.needle));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void naive(benchmark::State& state) {
  Input in = worst(static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)));
  std::string_view text(in.text);
  for (auto _ : state) {
    size_t count = 0;
    for (size_t p = text.find(in.needle); p != text.npos;
         p = text.find(in.needle, p + in.needle.size())) {
      ++count;
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// 4 MB of description; needles of 1 KB and 10 KB (the naive search at 100 KB takes minutes).
BENCHMARK(linear)
    ->Args({4 << 20, 1 << 10})
    ->Args({4 << 20, 10 << 10})
    ->Args({4 << 20, 100 << 10})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(naive)
    ->Args({4 << 20, 1 << 10})
    ->Args({4 << 20, 10 << 10})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
