// Decoding time against element count: a Part-10 memory image whose data
// set holds N elements in one group, or N groups of one element, written in
// ascending or (as a careless or hostile peer may send them) descending
// order. Time must grow linearly with N in every case.
// Run: build/bin/wsdicom_bench --benchmark_filter=Decode

#include "ws/dicomdata/DICOMObject.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, static_cast<std::uint16_t>(v));
    Put16(out, static_cast<std::uint16_t>(v >> 16));
}

// Explicit VR little endian element with a short header.
void PutElement(std::vector<std::uint8_t>& out, std::uint16_t group, std::uint16_t element, const char* vr,
                const void* value, std::uint16_t length) {
    Put16(out, group);
    Put16(out, element);
    out.push_back(static_cast<std::uint8_t>(vr[0]));
    out.push_back(static_cast<std::uint8_t>(vr[1]));
    Put16(out, length);
    const auto* bytes = static_cast<const std::uint8_t*>(value);
    out.insert(out.end(), bytes, bytes + length);
}

std::vector<std::uint8_t> MemoryImage(int count, bool oneGroup, bool descending) {
    std::vector<std::uint8_t> image(128, 0);
    image.insert(image.end(), {'D', 'I', 'C', 'M'});
    std::vector<std::uint8_t> meta;
    const char syntax[] = "1.2.840.10008.1.2.1\0";
    PutElement(meta, 0x0002, 0x0010, "UI", syntax, 20);
    PutElement(image, 0x0002, 0x0000, "UL", nullptr, 0);
    image.resize(image.size() - 2);  // UL's 4-byte value follows
    Put16(image, 4);
    Put32(image, static_cast<std::uint32_t>(meta.size()));
    image.insert(image.end(), meta.begin(), meta.end());
    for (int i = 0; i < count; ++i) {
        int k = descending ? count - 1 - i : i;
        std::uint16_t value = static_cast<std::uint16_t>(k);
        if (oneGroup) PutElement(image, 0x4000, static_cast<std::uint16_t>(k + 1), "US", &value, 2);
        else PutElement(image, static_cast<std::uint16_t>(0x1000 + 2 * k), 0x0001, "US", &value, 2);
    }
    return image;
}

void Decode(benchmark::State& state, bool oneGroup, bool descending) {
    const int count = static_cast<int>(state.range(0));
    std::vector<std::uint8_t> image = MemoryImage(count, oneGroup, descending);
    for (auto _ : state) {
        ws::DICOMDataObject set;
        if (!set.LoadFromMemory(image.data(), image.size(), false)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(set.Length());
    }
    state.SetComplexityN(count);
    state.SetItemsProcessed(state.iterations() * count);
}

void DecodeOneGroupAscending(benchmark::State& state) { Decode(state, true, false); }
void DecodeOneGroupDescending(benchmark::State& state) { Decode(state, true, true); }
void DecodeGroupsAscending(benchmark::State& state) { Decode(state, false, false); }
void DecodeGroupsDescending(benchmark::State& state) { Decode(state, false, true); }

// Group numbers step by two from 1000 (even groups only), so at most 28 672
// single-element groups fit below the pixel group.
#define SCALING(fn, last) \
    BENCHMARK(fn)->Arg(8192)->Arg(16384)->Arg(32768)->Arg(last)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond)
SCALING(DecodeOneGroupAscending, 65535);
SCALING(DecodeOneGroupDescending, 65535);
BENCHMARK(DecodeGroupsAscending)->Arg(4096)->Arg(8192)->Arg(16384)->Arg(28672)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeGroupsDescending)->Arg(4096)->Arg(8192)->Arg(16384)->Arg(28672)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace
