#pragma once
// The data dictionary the DICOM harnesses look elements up in: the one the
// build makes (WS_FUZZ_DICTIONARY), loaded once per process and kept to its
// end.

#include "ws/dicomdata/RTC.h"

namespace fuzzsupport {

inline void UseBuildDictionary() {
    static ws::RTC* dictionary = new ws::RTC(true, WS_FUZZ_DICTIONARY);
    ws::SetDictionary(dictionary);
}

}  // namespace fuzzsupport
