#pragma once
// The document of one open study. A document is its study: the series, the
// layout and the current series are the document's own data. Beside the
// study it keeps what the view shows around the panes: how many images the
// study is expected to reach (the title's load share), the records that
// arrived while the user worked (the title's count) and the last status
// text. User-interface thread only.

#include "ws/study/Study.h"

#include <string>

namespace ws {

inline constexpr char kReadyStatus[] = "Ready";

class CDCMDoc : public Study {
public:
    CDCMDoc();
    ~CDCMDoc() override;

    // Records that arrived for this study and are not loaded yet: they wait
    // in the study's pending list while the study holds incoming records.
    int NewRecordCount() const;

    // Stores a given text (null keeps the last one). Showing it is the
    // frame's part.
    void SetStatusText(const char* text);
    const std::string& StatusText() const { return statusText; }

    // --- fields ---
    bool opened = true;
    // The image count the study is expected to reach (from the recent
    // studies), -1 for none.
    int expectedImages = -1;
    std::string statusText = kReadyStatus;
};

}  // namespace ws
