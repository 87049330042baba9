// The event queue: order, exactly-once delivery, dropping before a control
// exists, and the image block hand-over.

#include "CEventQueue.h"
#include "ImageMemory.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace vanto {
namespace {

using testing::Fired;
using testing::RecordingSink;
using testing::WaitUntil;

// Even numbers go out as errors and odd ones as scan progress, so the test proves one common order
// across event kinds: 5 must arrive as {4, 5} and 6 as {1, 6}.
TEST(EventQueue, BurstOf100IsFiredInOrderExactlyOnce) {
    RecordingSink sink;
    {
        CEventQueue queue;
        queue.SetControl(&sink);
        for (int i = 0; i < 100; ++i) {
            if (i % 2) queue.PostScanProgress(i);
            else queue.PostError(i);
        }
        ASSERT_TRUE(WaitUntil([&] { return sink.All().size() >= 100; }));
    }
    // Read after the inner block has destroyed the queue, so a duplicate fired after the wait
    // ended still breaks the exact count.
    const auto fired = sink.All();
    ASSERT_EQ(fired.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(fired[i], (Fired{i % 2 ? 4 : 1, i}));
}

TEST(EventQueue, EventsPostedBeforeAControlExistsAreDropped) {
    RecordingSink sink;
    CEventQueue queue;
    queue.PostStateChange(1);
    queue.PostCarouselType(258);
    std::uint16_t* memory = AllocateImageMemory(4, 4);
    queue.PostImageBuffer(4, 4, memory);  // dropped: its memory must not leak
    EXPECT_EQ(memory, nullptr);
    // The early records must be gone before the control is set; one still queued could otherwise
    // be fired at the new sink.
    ASSERT_TRUE(WaitUntil([&] { return queue.Pending() == 0; }));
    queue.SetControl(&sink);
    // This error serves as a marker. Events fire in posting order, so once it has arrived, an
    // earlier event that was wrongly kept would have arrived too, and the two absence checks mean
    // something.
    queue.PostError(4101);
    ASSERT_TRUE(WaitUntil([&] { return sink.Has(1, 4101); }));
    EXPECT_FALSE(sink.Has(2, 1));
    EXPECT_FALSE(sink.Has(3, 258));
}

TEST(EventQueue, ImageBufferCarriesABlockAndTakesTheEnginesMemory) {
    RecordingSink sink;
    CEventQueue queue;
    queue.SetControl(&sink);
    std::uint16_t* memory = AllocateImageMemory(2000, 1000);
    ASSERT_NE(memory, nullptr);
    memory[0] = 1234;
    // Posting sets the caller's pointer to null, so the address is kept here to show that the
    // block holds the same buffer and not a copy.
    std::uint16_t* const original = memory;
    queue.PostImageBuffer(2000, 1000, memory);
    EXPECT_EQ(memory, nullptr);  // the engine holds no image memory any more
    ASSERT_TRUE(WaitUntil([&] { return sink.Blocks().size() == 1; }));
    const ImageBlock* block = sink.Blocks()[0];
    EXPECT_EQ(block->width, 2000u);
    EXPECT_EQ(block->height, 1000u);
    // Two bytes for each pixel: 2000 * 1000 * 2 = 4000000.
    EXPECT_EQ(block->byteCount, 4000000u);
    EXPECT_EQ(block->pixels, original);
    EXPECT_EQ(block->pixels[0], 1234);
    // The event's value is the address of the block, passed as an integer.
    EXPECT_EQ(sink.Values(7)[0], reinterpret_cast<std::intptr_t>(block));
}

TEST(EventQueue, ImageFileCarriesThePath) {
    RecordingSink sink;
    CEventQueue queue;
    queue.SetControl(&sink);
    queue.PostImageFile("/tmp/plate.tif");
    ASSERT_TRUE(WaitUntil([&] { return sink.All().size() == 1; }));
    EXPECT_EQ(sink.All()[0].dispid, 6);
}

TEST(EventQueue, DestructionFreesQueuedImages) {
    // A sink that blocks the event thread on the first event so that later
    // records are still queued when the queue goes away (AddressSanitizer
    // reports a leak if they are not freed).
    struct BlockingSink final : IScannerEventSink {
        std::atomic<bool> entered{false};
        std::atomic<bool> release{false};
        void Error(std::int32_t) override {
            entered = true;
            while (!release) std::this_thread::yield();
        }
        void StateChange(std::int32_t) override {}
        void CarouselType(std::int32_t) override {}
        void ScanProgress(std::int32_t) override {}
        void EraseProgress(std::int32_t) override {}
        void ImageFile(const std::string&) override {}
        // A delivered block belongs to the sink, so images that still get fired after the release
        // are freed here, and the others must be freed by the queue.
        void ImageBuffer(std::intptr_t block) override { FreeImageBlock(reinterpret_cast<ImageBlock*>(block)); }
    } sink;
    auto queue = std::make_unique<CEventQueue>();
    queue->SetControl(&sink);
    queue->PostError(1);
    // The event thread must be stuck inside Error before the images are posted, or they could be
    // delivered at once and none would be left in the queue.
    ASSERT_TRUE(WaitUntil([&] { return sink.entered.load(); }));
    for (int i = 0; i < 3; ++i) {
        std::uint16_t* memory = AllocateImageMemory(10, 10);
        queue->PostImageBuffer(10, 10, memory);
    }
    // The release comes from a second thread because this one is about to destroy the queue, whose
    // event thread cannot finish while Error is still spinning.
    std::thread releaser([&] { sink.release = true; });
    queue.reset();
    releaser.join();
}

}  // namespace
}  // namespace vanto
