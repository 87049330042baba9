#pragma once
// One DICOM association endpoint. It is also the coder that data sets and
// Part-10 files run on when they travel over the association, so callers
// that hand a coder to DICOMObject::LoadFile and friends may pass it.

#include "dicomdata/DICOMCoder.h"

namespace ws {

class PDU_Service : public DICOMCoder {
public:
    PDU_Service() = default;
};

}  // namespace ws
