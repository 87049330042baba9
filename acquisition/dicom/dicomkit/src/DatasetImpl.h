#pragma once
// What an LDicomDS holds: a DCMTK file format (meta information and data
// set) and the transfer syntax the data set is kept in. Internal to the kit.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>

#include "acq/dicomkit/LDicomDS.h"

namespace dicomkit {

struct LDicomDS::Impl {
    std::unique_ptr<DcmFileFormat> file = std::make_unique<DcmFileFormat>();
    E_TransferSyntax xfer = EXS_LittleEndianExplicit;
    // A loaded DICOMDIR: where each item of its record sequence lay in the
    // file, in item order (nothing: not known, so no record can be found by
    // its offset).
    std::optional<std::vector<std::uint32_t>> recordOffsets;

    DcmDataset& dataset() const { return *file->getDataset(); }
    DcmMetaInfo& meta() const { return *file->getMetaInfo(); }
};

inline DcmObject* ToObject(pDICOMELEMENT element) { return reinterpret_cast<DcmObject*>(element); }
inline pDICOMELEMENT ToHandle(DcmObject* object) { return reinterpret_cast<pDICOMELEMENT>(object); }

// One-time set-up of the toolkit: decoders of the compressed syntaxes, and
// its own logging silenced (the kit reports through results and the application logs what matters).
void EnsureToolkit();

// Serialises a data set (no meta information) in `xfer` into bytes; used
// by the tests' peers and for sizes.
OFCondition WriteDataSet(DcmDataset& dataset, E_TransferSyntax xfer, std::vector<std::uint8_t>& out);

}  // namespace dicomkit
