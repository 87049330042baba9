// The legacy settings stream against its length: N bytes of text records,
// read record by record; the time must grow linearly (a reader of outside
// data, as those of bench/readers).
// Run: build/bin/wsfoundation_bench --benchmark_filter=SettingsStream

#include "ws/foundation/SettingsStream.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// Settings stream of N bytes of text records, read record by record.
void BM_SettingsStream(benchmark::State& state) {
    std::string bytes;
    int records = 0;
    while (bytes.size() < static_cast<std::size_t>(state.range(0))) {
        bytes += static_cast<char>(ws::kTagPlainText);
        bytes += "16";
        bytes += static_cast<char>(ws::kTagPlainText);
        bytes += "sixteen bytes...";
        ++records;
    }
    for (auto _ : state) {
        std::FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
        std::string text;
        for (int i = 0; i < records; ++i) ws::SerializeText(stream, text, true);
        std::fclose(stream);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SettingsStream)
    ->RangeMultiplier(4)
    ->Range(8 << 10, 1 << 20)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
