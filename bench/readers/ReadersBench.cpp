// How the readers of outside data scale with their input: each is fed inputs
// from 8 K to 1 M elements or bytes, and Google Benchmark fits the times to
// O(N). A reader whose time grows faster than its input (a search inside a
// loop, a list walked by index) shows as a fit other than linear and a
// per-element time that grows down the table.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "dicomutil/ScannedImageAttributes.h"
#include "exams/CExamList.h"
#include "exams/ExamFile.h"
#include "intelhex/IntelHexRecord.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "rawdata/CRawDataFile.h"

namespace fs = std::filesystem;

namespace {

fs::path Folder() {
    static const fs::path folder = [] {
        fs::path made = fs::temp_directory_path() / ("readers-bench-" + std::to_string(::getpid()));
        fs::create_directories(made);
        return made;
    }();
    return folder;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Scaling(benchmark::internal::Benchmark* b) {
    b->RangeMultiplier(4)->Range(8 << 10, 1 << 20)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
}

// INI file of N bytes; the key looked up is the last one.
void BM_IniLookup(benchmark::State& state) {
    std::string text = "[Settings]\n";
    int keys = 0;
    while (text.size() < static_cast<std::size_t>(state.range(0))) text += "Key" + std::to_string(keys++) + " = value\n";
    const fs::path path = Folder() / "scaling.ini";
    WriteFile(path, text);
    platform::IniFile ini(path);
    const std::string last = "Key" + std::to_string(keys - 1);
    for (auto _ : state) benchmark::DoNotOptimize(ini.GetString("Settings", last));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_IniLookup)->Apply(Scaling);

// Registry hive with N / 32 values under one key; one value read back.
void BM_RegistryHive(benchmark::State& state) {
    namespace reg = platform::registry;
    const fs::path path = Folder() / ("scaling-" + std::to_string(state.range(0)) + ".hive");
    {
        reg::Registry writer(path);
        const int values = static_cast<int>(state.range(0) / 32);
        for (int i = 0; i < values; ++i) writer.SetDword("Software\\Scaling", "Value" + std::to_string(i), i);
    }
    reg::Registry hive(path);
    reg::Value value;
    for (auto _ : state) benchmark::DoNotOptimize(hive.GetValue("Software\\Scaling", "Value0", value));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RegistryHive)->Apply(Scaling)->Range(8 << 10, 256 << 10);

// Exam file of about N bytes.
void BM_ExamFile(benchmark::State& state) {
    std::vector<std::string> lines;
    std::size_t bytes = 0;
    for (int i = 0; bytes < static_cast<std::size_t>(state.range(0)); ++i) {
        lines.push_back("Canine,Thorax" + std::to_string(i) + ",VD,1,3,10,2,2,0.1,3.2,1");
        bytes += lines.back().size() + 2;
    }
    const fs::path path = Folder() / "Tessaro.exm";
    std::string error;
    if (!exams::WriteExamFile(path, lines, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        exams::CExamList list;
        benchmark::DoNotOptimize(list.LoadExamFile(path));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ExamFile)->Apply(Scaling);

// N bytes of Intel HEX data records.
void BM_HexRecords(benchmark::State& state) {
    std::vector<std::string> records;
    std::size_t bytes = 0;
    for (unsigned address = 0; bytes < static_cast<std::size_t>(state.range(0)); address += 16) {
        char line[64];
        unsigned sum = 16 + ((address >> 8) & 0xFF) + (address & 0xFF);
        int n = std::snprintf(line, sizeof line, ":10%04X00", address & 0xFFFF);
        for (int i = 0; i < 16; ++i) {
            n += std::snprintf(line + n, sizeof line - n, "%02X", i);
            sum += i;
        }
        std::snprintf(line + n, sizeof line - n, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
        records.emplace_back(line);
        bytes += records.back().size();
    }
    for (auto _ : state) {
        intelhex::HexRecord record;
        for (const std::string& text : records) benchmark::DoNotOptimize(intelhex::ParseHexRecord(text, record));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_HexRecords)->Apply(Scaling);

// Attribute block of N bytes; the tag looked up is the last one.
void BM_AttributeWalk(benchmark::State& state) {
    std::vector<std::uint8_t> block;
    std::uint32_t tag = 0x00090010;
    while (block.size() < static_cast<std::size_t>(state.range(0))) {
        const std::uint16_t vr = dicomutil::vr::LO;
        const std::uint16_t length = 8;
        const std::uint8_t header[8] = {std::uint8_t(tag), std::uint8_t(tag >> 8), std::uint8_t(tag >> 16),
                                        std::uint8_t(tag >> 24), std::uint8_t(vr), std::uint8_t(vr >> 8),
                                        std::uint8_t(length), 0};
        block.insert(block.end(), header, header + 8);
        block.insert(block.end(), 8, 'x');
        ++tag;
    }
    for (auto _ : state) benchmark::DoNotOptimize(dicomutil::FindAttribute(block, tag - 1));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AttributeWalk)->Apply(Scaling);

// Raw scan data file of N bytes read back.
void BM_RawDataFile(benchmark::State& state) {
    const char* uid = "1.2.826.0.1.3680043.2.1143.7";
    const std::int64_t width = 512;
    const std::int64_t height = state.range(0) / (2 * width);
    WriteFile(Folder() / (std::string(uid) + ".dat"), std::string(static_cast<std::size_t>(state.range(0)), '\1'));
    rawdata::CRawDataFile raw(Folder());
    for (auto _ : state) benchmark::DoNotOptimize(raw.Read(uid, width, height));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RawDataFile)->Apply(Scaling);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    fs::remove_all(Folder(), ignored);
    return 0;
}
