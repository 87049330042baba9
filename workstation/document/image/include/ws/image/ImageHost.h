#pragma once
// What the image code needs of the program around it: the private temp
// folder of the application base (for the undo files), the status-bar
// progress of long work and the busy cursor. The application installs its
// form once at start-up; until then a default form makes its own private
// temp folder (mkdtemp, 0700) on first use and shows nothing. Messages to
// the operator go through platform::CurrentPrompt().
//
// The installed form is called from the user-interface thread only; a
// worker that reads images opens a WorkerImageScope (below) first.

#include <string>
#include <vector>

namespace ws {

class IImageHost {
public:
    virtual ~IImageHost() = default;
    // The program's private temp folder, made when needed; "" when none
    // can be made.
    virtual std::string TempFolder() = 0;
    // The percent (0..100) and an optional text; (0, "Ready") ends a task.
    virtual void ShowStatusProgress(int percent, const char* text) = 0;
    // Nested: the cursor is busy while at least one begin is open.
    virtual void BeginBusyCursor() = 0;
    virtual void EndBusyCursor() = 0;
};

// The installed form (null puts the default back). The caller keeps it
// alive while images may use it.
void SetImageHost(IImageHost* host);
IImageHost& ImageHost();

// The busy cursor for a scope.
class BusyCursorScope {
public:
    BusyCursorScope() { ImageHost().BeginBusyCursor(); }
    ~BusyCursorScope() { ImageHost().EndBusyCursor(); }
    BusyCursorScope(const BusyCursorScope&) = delete;
    BusyCursorScope& operator=(const BusyCursorScope&) = delete;
};

// A worker thread that reads images for the user-interface thread opens
// one for its work: while it lives, ImageHost() on that thread is a silent
// form (no progress, no cursor, no temp folder) and the messages the image
// code would show are kept here, for the user-interface thread to show when
// it takes the images. Nothing may block on the user-interface thread from
// a worker, which that thread may be waiting for.
class WorkerImageScope {
public:
    WorkerImageScope();
    ~WorkerImageScope();
    WorkerImageScope(const WorkerImageScope&) = delete;
    WorkerImageScope& operator=(const WorkerImageScope&) = delete;
    // The scope open on this thread, or null.
    static WorkerImageScope* Current();

    std::vector<std::string> messages;

private:
    WorkerImageScope* outer_;
};

// An exclamation message to the operator (platform::CurrentPrompt()), or
// kept in this thread's worker scope when one is open.
void ShowImageWarning(const char* text);

}  // namespace ws
