/*
 * Wires a reader engine to an emulated kit, a scaled clock and a recording sink for each test. A
 * test plugs in an emulated reader, opens the engine and then polls for a state or a command
 * count, because both change on the engine's own thread. Plug has to come before the helpers that
 * look at the reader.
 */
#pragma once
// A reader engine wired to an emulated reader, with a clock fifty times
// faster than real time.

#include "emulated_reader/EmulatedKit.h"
#include "CReaderEngine.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace vanto::testing {

class EngineTest : public ::testing::Test {
protected:
    void Plug(emulated_reader::ReaderConfig config = {},
              std::uint16_t vendorId = emulated_reader::kReaderVendorId) {
        reader = std::make_shared<emulated_reader::EmulatedReader>(config);
        kit.Plug(reader, vendorId);
    }
    bool WaitState(int state) {
        return WaitUntil([&] { return engine->State() == state; });
    }
    void OpenToReady() {
        ASSERT_EQ(engine->Open(&sink), 0);
        ASSERT_TRUE(WaitState(kReady));
    }
    bool WaitForCommands(std::uint8_t opcode, int atLeast) {
        return WaitUntil([&] { return reader->CountOpcode(opcode) >= atLeast; });
    }

    emulated_reader::EmulatedKit kit;
    std::shared_ptr<emulated_reader::EmulatedReader> reader;
    ScaledClock clock{50.0};
    RecordingSink sink;
    // Declared last so that it is destroyed first, while the kit, clock and sink still exist.
    std::unique_ptr<CReaderEngine> engine = std::make_unique<CReaderEngine>(kit, clock);
};

}  // namespace vanto::testing
