#include "ws/doc/DCMDoc.h"

namespace ws {

CDCMDoc::CDCMDoc() = default;
CDCMDoc::~CDCMDoc() = default;

int CDCMDoc::NewRecordCount() const {
    return static_cast<int>(pendingRecords.Count());
}

void CDCMDoc::SetStatusText(const char* text) {
    if (text) statusText = text;
}

}  // namespace ws
