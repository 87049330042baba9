#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "Process.h"
#include "Pyramid.h"
#include "TestInstance.h"
#include "phantom/Phantom.h"
#include "testing/TempFolder.h"

// The test binary's operator new, which a test can make fail: after
// `newsAllowed` more allocations (from any thread) each one throws
// std::bad_alloc; a negative count lets every allocation through.
namespace {
std::atomic<long> newsAllowed{-1};
void* Allocated(std::size_t size, std::size_t alignment) {
    for (long n = newsAllowed.load(std::memory_order_relaxed); n >= 0;) {
        if (n == 0) throw std::bad_alloc();
        if (newsAllowed.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) break;
    }
    void* block = alignment <= alignof(std::max_align_t)
                      ? std::malloc(size == 0 ? 1 : size)
                      : std::aligned_alloc(alignment, (std::max<std::size_t>(size, 1) + alignment - 1) / alignment * alignment);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
}  // namespace

void* operator new(std::size_t size) { return Allocated(size, 0); }
void* operator new[](std::size_t size) { return Allocated(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return Allocated(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return Allocated(size, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
// The nothrow forms as well (QuillonCreate uses them): the library's forms
// would go through the ones above, but a sanitizer's runtime brings its own,
// which neither count nor pair with the free above.
namespace {
void* AllocatedOrNull(std::size_t size, std::size_t alignment) noexcept {
    try {
        return Allocated(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
}  // namespace
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocatedOrNull(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocatedOrNull(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return AllocatedOrNull(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return AllocatedOrNull(size, static_cast<std::size_t>(a));
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace fs = std::filesystem;
using quillon::testing::ExamParams;
using quillon::testing::Instance;
using quillon::testing::NoEnhancement;

namespace {

// The thread count follows the processors this process may use: the
// default is all of them, a larger count is cut to them.
TEST(QuillonApi, ThreadCountIsLimitedToTheProcessorsTheProcessMayUse) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    if (CPU_COUNT(&saved) < 2) GTEST_SKIP() << "one processor only";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &saved)) CPU_SET(cpu, &two), ++taken;
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    {
        Instance q;
        EXPECT_EQ(q->processorCount, 2);
        struct Case {
            int count, status, threads;
        } cases[] = {{8, 0, 2}, {1, 0, 1}, {0, 0, 2}, {2, 0, 2}, {-1, QUILLON_ERR_ARGUMENT, 2}};
        for (const Case& c : cases) {
            EXPECT_EQ(QuillonSetThreadCount(q.get(), c.count), c.status) << c.count;
            EXPECT_EQ(q->processorCount, c.threads) << c.count;
        }
        EXPECT_EQ(QuillonSetThreadCount(nullptr, 2), QUILLON_ERR_ARGUMENT);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    Instance all;
    EXPECT_EQ(all->processorCount, CPU_COUNT(&saved));
}

TEST(QuillonApi, SetRoiDoesNothingAndReturnsZero) {
    Instance q;
    EXPECT_EQ(QuillonSetROI(q.get()), 0);
    EXPECT_EQ(QuillonSetROI(q.get(), 1, 2, 3, 4), 0);
    EXPECT_EQ(QuillonSetROI(nullptr, "anything", 2.5), 0);
}

TEST(QuillonApi, WindowAndLevelReadBackExactlyAndSwitchAutomaticOff) {
    Instance q;
    q.Init(64, 64);
    ASSERT_EQ(q.SetParams(NoEnhancement()), 0);
    EXPECT_EQ(q->autoWindowLevel, 1);
    for (auto [window, level] : {std::pair{3.1f, 1.65f}, {0.0f, 0.0f}, {1e-7f, 3.3999999f}, {-2.5f, 7.0f}}) {
        ASSERT_EQ(QuillonSetWindowAndLevel(q.get(), window, level), 0);
        float w = -1, l = -1;
        ASSERT_EQ(QuillonGetWindowAndLevel(q.get(), &w, &l), 0);
        EXPECT_EQ(w, window);
        EXPECT_EQ(l, level);
        EXPECT_EQ(q->autoWindowLevel, 0);
    }
    ASSERT_EQ(q.SetParams(NoEnhancement()), 0);  // until the next parameters
    EXPECT_EQ(q->autoWindowLevel, 1);
}

// Parameters that cannot give a finite image used to give a NaN window and a
// black image, reported as success; now they are refused, the instance has no
// parameters until usable ones come, and the output is the preview. Refused
// are values that are not finite and the gains Enhance.RefusedGainsGiveNoFiniteLayer
// shows to give no finite layer.
TEST(QuillonApi, ParametersThatCannotGiveAFiniteImageAreRefused) {
    const QuillonParams usable{10, 2, 2, 0.1f, 0.2f, 0, 1};
    struct Case {
        const char* what;
        QuillonParams params;
    };
    const Case refused[] = {
        {"lat at -10", {10, 2, -10, 0.1f, 0.2f, 0, 1}},
        {"lat below -10", {10, 2, -12, 0.1f, 0.2f, 0, 1}},
        {"edg below -10", {10, -10.5f, 2, 0.1f, 0.2f, 0, 1}},
        {"edg whose finest gain overflows", {10, 9e35f, 2, 0.1f, 0.2f, 0, 1}},
        {"not a number", {NAN, 2, 2, 0.1f, 0.2f, 0, 1}},
        {"infinite uex", {10, 2, 2, 0.1f, INFINITY, 0, 1}},
        {"infinite nsr", {10, 2, 2, 0.1f, 0.2f, -INFINITY, 1}},
    };
    const std::vector<std::uint16_t> plate(64 * 64, 20000);
    for (const Case& c : refused) {
        Instance q;
        q.Init(64, 64);
        ASSERT_EQ(q.SetParams(usable), 0);
        EXPECT_EQ(q.SetParams(c.params), QUILLON_ERR_PARAMS) << c.what;
        std::vector<std::uint16_t> out(plate.size(), 0);
        EXPECT_NE(QuillonGetImage(q.get(), plate.data(), out.data(), QUILLON_OUTPUT_DISPLAY), 0) << c.what;
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint16_t v) { return v > 0; }))
            << c.what << ": the preview, never a black image";
    }
    Instance q;
    q.Init(64, 64);
    EXPECT_EQ(q.SetParams({10, -10, -9.9f, -10, 10, 1, 3}), 0) << "the edges of the ranges are usable";
    EXPECT_EQ(q.SetParams({10, 8e35f, 2, 0.1f, 0.2f, 0, 1}), 0) << "the largest edge gain that does not overflow";
    EXPECT_EQ(QuillonSetWindowAndLevel(q.get(), NAN, 1.0f), QUILLON_ERR_ARGUMENT);
    EXPECT_EQ(QuillonSetWindowAndLevel(q.get(), 1.0f, INFINITY), QUILLON_ERR_ARGUMENT);
    EXPECT_EQ(q->autoWindowLevel, 1) << "a refused window changes nothing";
}

// Every finite value the parameters define has its meaning and gives an
// image: con of any size (the exponent max(1 - con/20, 0.1)), nsr at or below
// 0 (no smoothing) and above 1 (nothing smoothed), window extensions of any
// size and crossing ends (the window is limited to the useful range, and
// crossed ends show it whole), very large gains.
TEST(QuillonApi, EveryFiniteValueTheParametersDefineGivesAnImage) {
    struct Case {
        const char* what;
        QuillonParams params;
    };
    const Case defined[] = {
        {"con far below -100", {-1e30f, 2, 2, 0.1f, 3.2f, 0, 1}},
        {"con far above 100", {1e30f, 2, 2, 0.1f, 3.2f, 0, 1}},
        {"edg far above 100", {10, 1e34f, 2, 0.1f, 3.2f, 0, 1}},
        {"lat far above 100", {10, 2, 1e38f, 0.1f, 3.2f, 0, 1}},
        {"lat just above -10", {10, 2, -9.999999f, 0.1f, 3.2f, 0, 1}},
        {"crossed window", {10, 2, 2, 3, -3, 0, 1}},
        {"huge lex", {10, 2, 2, 1e30f, 1e30f, 0, 1}},
        {"huge negative uex", {10, 2, 2, 0.1f, -1e30f, 0, 1}},
        {"nsr above 1", {10, 2, 2, 0.1f, 3.2f, 2, 1}},
        {"nsr below 0", {10, 2, 2, 0.1f, 3.2f, -1, 1}},
    };
    const int w = 96, h = 128;
    const std::vector<std::uint16_t> plate = phantom::MakePlate({.width = w, .height = h, .pixelsPerMm = 6, .seed = 7});
    for (const Case& c : defined) {
        for (const int mode : {QUILLON_OUTPUT_DISPLAY, QUILLON_OUTPUT_LOG}) {
            Instance q;
            q.Init(w, h);
            ASSERT_EQ(q.SetParams(c.params), 0) << c.what;
            int status = -1;
            q.Run(plate, mode, &status);
            EXPECT_EQ(status, 0) << c.what << " in mode " << mode;
            float window = NAN, level = NAN;
            QuillonGetWindowAndLevel(q.get(), &window, &level);
            EXPECT_TRUE(std::isfinite(window) && std::isfinite(level) && window > 0.0f) << c.what;
        }
    }
    // What the Part says of nsr: at or below 0 and above 1 leave the image as
    // without smoothing.
    Instance q;
    q.Init(w, h);
    ASSERT_EQ(q.SetParams({10, 2, 2, 0.1f, 3.2f, 0, 1}), 0);
    const std::vector<std::uint16_t> unsmoothed = q.Run(plate, QUILLON_OUTPUT_LOG);
    for (const float nsr : {-1.0f, 1.5f, 1e30f}) {
        ASSERT_EQ(q.SetParams({10, 2, 2, 0.1f, 3.2f, nsr, 1}), 0);
        EXPECT_EQ(q.Run(plate, QUILLON_OUTPUT_LOG), unsmoothed) << nsr;
    }
}

class InTempFolder : public ::testing::Test {
protected:
    bool FolderEmpty() const { return fs::is_empty(folder_.Path()); }
    testing_support::TempFolder folder_{"quillon"};
    testing_support::InFolder inFolder_{folder_.Path()};
};

TEST_F(InTempFolder, NoLogNameLeavesNoFileAndANameLeavesAnEmptyOne) {
    {
        Instance q;
        q.Init(32, 32);
        q.SetParams(NoEnhancement());
        q.Run(std::vector<std::uint16_t>(32 * 32, 1000), 2);
    }
    EXPECT_TRUE(FolderEmpty());
    {
        std::ofstream("named.log") << "old content";
        Instance q("named.log");
        q.Init(32, 32);
        q.SetParams(NoEnhancement());
        q.Run(std::vector<std::uint16_t>(32 * 32, 1000), 2);
    }
    EXPECT_TRUE(fs::exists("named.log"));
    EXPECT_EQ(fs::file_size("named.log"), 0u);
}

TEST(QuillonApi, ParametersBecomePerLayerExponentsAndGains) {
    struct Case {
        float con, edg, lat;
        float exponent, edgeGain, latitudeGain;
    };
    const Case cases[] = {
        {0, 0, 0, 1.0f, 1.0f, 1.0f},
        {10, 10, 10, 0.5f, 2.0f, 2.0f},
        {20, 5, -5, 0.1f, 1.5f, 0.5f},
        {35, 0, 0, 0.1f, 1.0f, 1.0f},  // floored
        {-20, 0, 0, 2.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        Instance q;
        q.Init(2172, 2590);
        ASSERT_EQ(q.SetParams(QuillonParams{c.con, c.edg, c.lat, 0, 0, 0, 0}), 0);
        ASSERT_EQ(q->conCount, 12);
        EXPECT_EQ(q->con[0], 1.0f) << "layer 0 has no contrast";
        for (int i = 1; i < 12; ++i) EXPECT_FLOAT_EQ(q->con[i], c.exponent) << c.con;
        EXPECT_FLOAT_EQ(q->edgGain, c.edgeGain);
        EXPECT_FLOAT_EQ(q->latGain, c.latitudeGain);
        EXPECT_EQ(q->doseMode, quillon::kDoseSqrt);
        EXPECT_EQ(q->padding, 0);
    }
}

TEST(QuillonApi, LutModeOutsideTheTablesIsRefusedAfterThePreview) {
    Instance q;
    q.Init(40, 30);
    ASSERT_EQ(q.SetParams(NoEnhancement(7)), 0);  // accepted here
    std::vector<std::uint16_t> in(40 * 30, 100);
    for (int mode : {2, 3}) {
        int status = 0;
        auto out = q.Run(in, mode, &status);
        EXPECT_EQ(status, QUILLON_ERR_LUT_MODE);
        EXPECT_EQ(out[0], 160) << "the output holds the preview";
    }
    int status = -1;
    q.Run(in, 1, &status);
    EXPECT_EQ(status, 0) << "the preview needs no LUT";
}

TEST(QuillonApi, BadCallsFailWithAStatusInsteadOfCrashing) {
    std::vector<std::uint16_t> in(64 * 64, 500), out(in.size());
    {
        Instance q;  // no QuillonInit, no parameters
        EXPECT_EQ(QuillonGetImage(q.get(), in.data(), out.data(), 2), QUILLON_ERR_ARGUMENT);
    }
    {
        Instance q;  // parameters set for a smaller image than the one processed
        q.Init(8, 8);
        ASSERT_EQ(q.SetParams(NoEnhancement()), 0);
        q.Init(64, 64);
        EXPECT_EQ(QuillonGetImage(q.get(), in.data(), out.data(), 2), QUILLON_ERR_ARGUMENT);
    }
    {
        Instance q;
        EXPECT_EQ(QuillonInit(q.get(), 64, 64, 17, 1, 1, 1, 2), 0);
        ASSERT_EQ(q.SetParams(NoEnhancement()), 0);
        EXPECT_EQ(QuillonGetImage(q.get(), in.data(), out.data(), 2), QUILLON_ERR_ARGUMENT);
        EXPECT_EQ(QuillonGetImage(q.get(), nullptr, out.data(), 2), QUILLON_ERR_ARGUMENT);
    }
    EXPECT_EQ(QuillonGetImage(nullptr, in.data(), out.data(), 2), QUILLON_ERR_ARGUMENT);
    QuillonHandle none = nullptr;
    EXPECT_EQ(QuillonClose(&none), 0);
}

// A run that fails after the preview leaves the preview in the output, on
// the controller's path (FORMAT and DOSE within the decomposition) and with
// one buffer for input and output alike.
TEST(QuillonApi, ARunRefusedForItsSizeLeavesThePreview) {
    std::vector<std::uint16_t> in(1024 * 1024);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 16);
    std::vector<std::uint16_t> preview(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) preview[i] = quillon::PreviewValue(in[i]);
    for (int threads : {1, 8})
        for (bool oneBuffer : {false, true}) {
            Instance q;
            q.Init(8, 8);
            ASSERT_EQ(q.SetParams(ExamParams()), 0);  // layers for 8 x 8 only
            q.Init(1024, 1024);
            q.Threads(threads);
            std::vector<std::uint16_t> out = oneBuffer ? in : std::vector<std::uint16_t>(in.size(), 1);
            EXPECT_EQ(QuillonGetImage(q.get(), oneBuffer ? out.data() : in.data(), out.data(), 2),
                      QUILLON_ERR_ARGUMENT);
            EXPECT_EQ(out, preview) << threads << " threads" << (oneBuffer ? ", one buffer" : "");
        }
}

// The failure tests' plate and each way a run can be set up: 1 or 8
// threads, one buffer for input and output or two. `check` gets the set-up
// and the plate's preview.
struct RunSetup {
    Instance& q;
    const std::vector<std::uint16_t>& in;
    bool oneBuffer;
    // A fresh output: the input itself, or a buffer that holds neither the
    // preview nor an image.
    std::vector<std::uint16_t> Output() const { return oneBuffer ? in : std::vector<std::uint16_t>(in.size(), 1); }
    int Run(std::vector<std::uint16_t>& out) const {
        return QuillonGetImage(q.get(), oneBuffer ? out.data() : in.data(), out.data(), 2);
    }
};

template <class Check>
void ForEachRunSetup(const Check& check) {
    std::vector<std::uint16_t> in(1024 * 768);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<std::uint16_t>(20000 + (i % 1024) * 20 + ((i * 2654435761u) >> 24));
    std::vector<std::uint16_t> preview(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) preview[i] = quillon::PreviewValue(in[i]);
    for (int threads : {1, 8})
        for (bool oneBuffer : {false, true}) {
            SCOPED_TRACE(std::to_string(threads) + (oneBuffer ? " threads, one buffer" : " threads"));
            Instance q;
            q.Init(1024, 768);
            q.Threads(threads);
            ASSERT_EQ(q.SetParams(ExamParams()), 0);
            check(RunSetup{q, in, oneBuffer}, preview);
        }
}

// Memory that runs out at any allocation of a run: the run fails with the
// memory status, the output holds the preview (with one buffer for input
// and output too), and the next run gives the image of a run that never
// failed.
TEST(QuillonApi, ARunOutOfMemoryAtAnyStepLeavesThePreview) {
    ForEachRunSetup([](const RunSetup& setup, const std::vector<std::uint16_t>& preview) {
        auto run = [&](int expected) {
            std::vector<std::uint16_t> out = setup.Output();
            EXPECT_EQ(setup.Run(out), expected);
            return out;
        };
        auto& heap = *setup.q->heap;
        const std::size_t before = heap.Allocations();
        const std::vector<std::uint16_t> image = run(QUILLON_OK);
        const auto allocations = static_cast<long>(heap.Allocations() - before);
        ASSERT_GT(allocations, 3);
        for (long allowed = 0; allowed < allocations; ++allowed) {
            heap.LimitAllocations(allowed);
            ASSERT_EQ(run(QUILLON_ERR_MEMORY), preview) << "memory out after " << allowed << " allocations";
            heap.LimitAllocations(-1);
        }
        EXPECT_EQ(run(QUILLON_OK), image);
    });
}

// Every allocation of the C++ library failing in turn (tables, buffers of
// the passes, thread records): the run either copes (fewer threads, a mean
// taken on the calling thread) and gives the image of a run that never
// failed, or it fails with the memory status and the output holds the
// preview, not what the buffer held before.
TEST(QuillonApi, ARunWhoseLibraryAllocationsFailLeavesThePreviewOrItsImage) {
    ForEachRunSetup([](const RunSetup& setup, const std::vector<std::uint16_t>& preview) {
        auto run = [&](long allowed, int& status) {
            std::vector<std::uint16_t> out = setup.Output();
            newsAllowed.store(allowed);
            status = setup.Run(out);
            newsAllowed.store(-1);
            return out;
        };
        int status = -1;
        const std::vector<std::uint16_t> image = run(-1, status);
        ASSERT_EQ(status, QUILLON_OK);
        bool succeeded = false;
        for (long allowed = 0; !succeeded && allowed < 400; ++allowed) {
            const std::vector<std::uint16_t> out = run(allowed, status);
            ASSERT_TRUE(status == QUILLON_OK || status == QUILLON_ERR_MEMORY) << status;
            ASSERT_EQ(out, status == QUILLON_OK ? image : preview) << "allocations failing after " << allowed;
            succeeded = status == QUILLON_OK;
        }
        EXPECT_TRUE(succeeded) << "a run with 400 allocations allowed";
    });
}

TEST(QuillonApi, RunsHoldNoBlockButTheLayerTableAndReuseTheirMemory) {
    Instance q;
    q.Init(300, 200);
    ASSERT_EQ(q.SetParams(quillon::testing::ExamParams(0.3f)), 0);
    std::vector<std::uint16_t> in(300 * 200);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint16_t>(i * 7919 % 60000);
    q.Run(in, 2);
    EXPECT_EQ(q->heap->BlocksInUse(), 1u) << "only the per-layer table stays in use between runs";
    const auto held = q->heap->BytesHeld();
    q.Run(in, 2);
    // Only a worker's row buffer may have to be added when threads overlap
    // differently; the images reuse the blocks of the first plate.
    EXPECT_LT(q->heap->BytesHeld(), held + held / 20);
}

}  // namespace
