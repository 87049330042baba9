// XML::Parse against text length, up to the 1 MiB a document may take: text
// elements (no '=' anywhere, so no search may run past its tag), leaves, and
// comments that are stripped first. Time must grow linearly with length.
// Run: build/bin/wsfoundation_bench

#include "ws/foundation/XML.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string Repeat(const std::string& unit, std::size_t length) {
    std::string text;
    text.reserve(length + unit.size());
    while (text.size() + unit.size() <= length) text += unit;
    return text;
}

void Parse(benchmark::State& state, const std::string& unit, bool stripComments) {
    std::string text = Repeat(unit, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        ws::XML xml;
        if (!xml.Parse(text.data(), static_cast<long>(text.size()), stripComments)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(xml.Root().Count());
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void ParseTextElements(benchmark::State& state) { Parse(state, "<Element>some text</Element>\r\n", false); }
void ParseLeaves(benchmark::State& state) { Parse(state, "<Leaf=\"value\"><Other=\"1\">\r\n", false); }
void ParseWithComments(benchmark::State& state) { Parse(state, "/* a remark */<Leaf=\"value\">\r\n", true); }

#define SCALING(fn) \
    BENCHMARK(fn)->RangeMultiplier(2)->Range(128 << 10, 1 << 20)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond)
SCALING(ParseTextElements);
SCALING(ParseLeaves);
SCALING(ParseWithComments);

}  // namespace

BENCHMARK_MAIN();
