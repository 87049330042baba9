#pragma once
// Small process-wide helpers many parts of the workstation use: the memory
// check, message pumping, the one progress report, and the two serializers
// of texts in the settings files.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace ws {

class XML;

// --- memory ---

// Above this load (percent of physical memory or of swap in use) memory is
// low; the warning is shown once until the load falls back to it or below.
inline constexpr int kLowMemoryLoad = 85;
inline constexpr char kLowMemoryMessage[] = "System RAM memory is low,\nplease close some unused studies.";

// The text of /proc/meminfo; tests install their own readers. Nullopt when
// it cannot be read (the load then counts as 0).
using MemoryInfoReader = std::function<std::optional<std::string>()>;
void SetMemoryInfoReader(MemoryInfoReader reader);  // empty: /proc/meminfo again
// The load in percent from a meminfo text: the larger of physical memory
// in use (MemTotal less MemAvailable) and swap in use, each counted only
// when its free amount is above zero and below its total.
int MemoryLoadFromMeminfo(const std::string& meminfo);
// False at a load above 85 percent; with warn, the operator is told through
// the current prompt form the first time, and again only after a check at
// 85 percent or less. Called on the user-interface thread.
bool CheckSystemMemory(bool warn);

// --- messages and progress ---

// Runs the events waiting for the calling thread's event loop (nothing
// without a Qt application). With n above 1 only on about one call in n.
void PumpPendingMessages(int n);

// Where ShowStatusProgress reports go: the main frame's status bar installs
// itself; without a sink the reports only pump when asked.
using StatusProgressSink = std::function<void(int percent, const std::string& text)>;
void SetStatusProgressSink(StatusProgressSink sink);
// The progress of long work: the percent clamped to 0..100, an optional
// text; bit 0 of flags pumps waiting messages. Callers end with (0, "Ready").
// Percent 0 with no text clears the progress.
void ShowStatusProgress(int percent, const char* text = nullptr, int flags = 0);

// --- settings texts ---

// Texts in the settings files are at most 255 characters.
inline constexpr std::size_t kMaxSettingsText = 255;
// One plain text record of the tagged settings stream. Store writes the
// first 255 characters; load reads the record and keeps its first 255.
// False without a stream or when the record is not there (the stream then
// stays where it was).
bool SerializeCString(std::FILE* stream, std::string& text, bool load);
// The text under key: load reads it (cut to 255 characters; a missing key
// leaves text as it was), store writes it unless it is empty. False only
// when the exchange itself fails.
bool SerializeCStringXML(XML& document, const char* key, std::string& text, bool load);

}  // namespace ws
