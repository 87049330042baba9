// The query/retrieve engine's task file: XML, or the binary form when the
// text is no XML; each task read is scheduled (or dropped when it is over),
// the file removed, and the list written back.

#include <cstdint>

#include "TempInput.h"
#include "ws/qrtasks/DQR.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = fuzzsupport::WriteInput(data, size, "tasks.dat");
    // Without a database no task runs: tasks are read, kept and saved.
    ws::DQR engine(nullptr);
    engine.tasksFile = path.string();
    engine.stepInterval = std::chrono::hours(1);
    engine.LoadTasks();
    engine.TaskCount();
    engine.Stop();
    return 0;
}
