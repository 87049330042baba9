/*
 * Stands in for the reader controller behind the IKSCtrl interface and builds the attribute blocks
 * such a controller delivers with a scan. Tests write the public fields at any time, and the next
 * interface call answers from them, so one client can meet a failure and then a success. Two kinds
 * of result are kept apart: the HRESULT tells whether the call itself worked, while the reader's
 * own code comes back through rc. GetScannedData returns attributes and pixels as byte arrays
 * without comparing them, which lets tests send sizes that don't match.
 */
#pragma once
// A controller the test drives: return codes, exam types and the scanned
// data are set by the test, calls are counted.

#include "dicomutil/CScannerDICOMUtil.h"
#include "dicomutil/ScannedImageAttributes.h"
#include "ksctrl/IKSCtrl.h"
#include "platform/com/Variant.h"

#include <string>
#include <vector>

namespace app::test {

namespace com = platform::com;
using ksctrl::Bstr;
using ksctrl::HRESULT;
using ksctrl::Variant;

// An attribute block as the controller hands it over.
inline std::vector<std::uint8_t> ScanAttributes(const std::string& plate, std::int32_t dpi, std::uint16_t rows = 4,
                                                std::uint16_t columns = 3,
                                                const std::string& sopUid = "1.2.826.0.1.77.1",
                                                const std::string& seriesUid = "1.2.826.0.1.77") {
    using U = dicomutil::CScannerDICOMUtil;
    namespace tag = dicomutil::tag;
    // The block keeps its full 2048 bytes, so zeros follow the last element and a parser has to
    // cope with them.
    std::vector<std::uint8_t> block(2048, 0);
    // Passed through all the writes below as the position in the block, so each element lands
    // behind the one before.
    std::size_t at = 0;
    U::WriteTag(tag::SopClassUid, "UI", "1.2.840.10008.5.1.4.1.1.1", block, at);
    U::WriteTag(tag::SopInstanceUid, "UI", sopUid, block, at);
    U::WriteTag(tag::SeriesInstanceUid, "UI", seriesUid, block, at);
    U::WriteTag(tag::Modality, "CS", "CR", block, at);
    U::WriteTag(tag::PlateId, "LO", plate, block, at);
    U::WriteTag(tag::ProtocolName, "LO", "Dog_Thorax_LAT", block, at);
    // Two values in one element: DICOM separates them with a backslash, escaped here for C++.
    U::WriteTag(tag::ImagerPixelSpacing, "DS", "0.1\\0.1", block, at);
    U::WriteTag(tag::PhotometricInterpretation, "CS", "MONOCHROME1", block, at);
    U::WriteSL(tag::PrivateResolution, dpi, block, at);
    U::WriteUS(tag::Sensitivity, 2, block, at);
    U::WriteUS(tag::Rows, rows, block, at);
    U::WriteUS(tag::Columns, columns, block, at);
    // Samples take 16 bits but use the lower 12, so the high bit is 12 - 1 = 11. Pixel data must
    // therefore hold rows * columns * 2 bytes, 24 for the default 4 x 3.
    U::WriteUS(tag::BitsAllocated, 16, block, at);
    U::WriteUS(tag::BitsStored, 12, block, at);
    U::WriteUS(tag::HighBit, 11, block, at);
    return block;
}

class FakeController : public ksctrl::IKSCtrl {
public:
    using L = std::int32_t;
    // Compared at each EnableInterface call, so a change after the station's code was stored makes
    // that stored code wrong.
    std::string accessCode = "CodeOfTheTestStation";  // as the test station is set up
    Variant examTypes;
    // Zero means success for this and the two codes below.
    L examCode = 0;
    L connectCode = 0;
    L readyCode = 0;
    // Empty attributes mean that there is no scan to fetch. The pixels may have any length, even
    // none.
    std::vector<std::uint8_t> attributes, pixels;
    int connectCalls = 0, scanCalls = 0;
    std::string storageFolder, lastProtocol, lastUser;
    L lastResolution = 0;

    // The out pointer is cleared before the identifier is checked, so a refused caller is left
    // with null. No reference is counted, as the test owns the object.
    HRESULT QueryInterface(const com::IID& iid, void** object) override {
        if (!object) return com::E_POINTER;
        *object = nullptr;
        if (iid != com::IID_IUnknown && iid != ksctrl::IID_IKSCtrl) return com::E_NOINTERFACE;
        *object = static_cast<ksctrl::IKSCtrl*>(this);
        return com::S_OK;
    }
    // Fixed counts: Release never reports zero and never deletes, so the fake may be a plain
    // member of a fixture.
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }

    // The comma expression stores the value first and then returns S_OK. The other one-line
    // methods with an output work the same way.
    HRESULT get_SBCVersion(Bstr* v) override { return *v = Bstr("SBC 2.1"), com::S_OK; }
    HRESULT get_IPHVersion(Bstr* v) override { return *v = Bstr(), com::S_OK; }
    HRESULT get_LaserGalvoVersion(Bstr* v) override { return *v = Bstr(), com::S_OK; }
    HRESULT get_DaqFpgaVersion(Bstr* v) override { return *v = Bstr(), com::S_OK; }
    HRESULT get_ReaderSN(Bstr* v) override { return *v = Bstr("12345"), com::S_OK; }
    HRESULT get_QuillonVersion(Bstr* v) override { return *v = Bstr("Q 1.0"), com::S_OK; }
    HRESULT get_StorageFolder(Bstr* v) override { return *v = Bstr(storageFolder), com::S_OK; }
    HRESULT put_StorageFolder(const Bstr& v) override { return storageFolder = v.Str(), com::S_OK; }
    HRESULT get_ExamsFolder(Bstr* v) override { return *v = Bstr(), com::S_OK; }
    HRESULT put_ExamsFolder(const Bstr&) override { return com::S_OK; }
    // A wrong code is still a successful call, and the refusal shows only in rc.
    HRESULT EnableInterface(const Bstr& code, L* rc) override {
        *rc = code.Str() == accessCode ? 0 : ksctrl::rtn::kWrongAccessCode;
        return com::S_OK;
    }
    HRESULT GetExamTypes(Variant* exams, L* rc) override {
        *exams = examTypes;
        *rc = examCode;
        return com::S_OK;
    }
    // Counts failed attempts too, so a retry after a refused connection shows as a second call.
    HRESULT ConnectToReader(L* rc) override {
        ++connectCalls;
        *rc = connectCode;
        return com::S_OK;
    }
    HRESULT DisconnectFromReader() override { return com::S_OK; }
    HRESULT ReaderReady(L* rc) override { return *rc = readyCode, com::S_OK; }
    // Keeps the texts at the length received, so a test can see what the client shortened. The
    // last two numbers are dropped.
    HRESULT SetScanParam(const Bstr& user, const Bstr& protocol, L resolution, L, L) override {
        lastUser = user.Str();
        lastProtocol = protocol.Str();
        lastResolution = resolution;
        return com::S_OK;
    }
    HRESULT SetMultiScanParam(const Bstr&, const Bstr&, const Variant&) override { return com::E_ACCESSDENIED; }
    HRESULT Scan() override { return ++scanCalls, com::S_OK; }
    HRESULT GetScannedData(Variant* a, Variant* p) override {
        // Leaves both outputs untouched, so the caller must look at the result before reading
        // them.
        if (attributes.empty()) return com::E_HANDLE;
        // Sized exactly to the test's data: 23 pixel bytes arrive as 23, without padding.
        com::SafeArray<std::uint8_t> attributeArray(attributes.size()), pixelArray(pixels.size());
        std::copy(attributes.begin(), attributes.end(), attributeArray.Data().begin());
        std::copy(pixels.begin(), pixels.end(), pixelArray.Data().begin());
        *a = Variant(std::move(attributeArray));
        *p = Variant(std::move(pixelArray));
        return com::S_OK;
    }
    HRESULT EndScanSession() override { return com::S_OK; }
    // The samples of a reprocessed area, as bytes.
    std::vector<std::uint8_t> reprocessed;
    HRESULT ReprocessImage(const Bstr&, const Bstr&, L, L, L, L, L, L, Variant* result) override {
        // With no samples set the call still succeeds but leaves the result as the caller passed
        // it.
        if (!reprocessed.empty()) {
            com::SafeArray<std::uint8_t> bytes(reprocessed.size());
            std::copy(reprocessed.begin(), reprocessed.end(), bytes.Data().begin());
            *result = Variant(std::move(bytes));
        }
        return com::S_OK;
    }
    HRESULT ClientResponse(L) override { return com::S_OK; }
    HRESULT DoMaintenance() override { return com::S_OK; }
    HRESULT Erase() override { return com::S_OK; }
    HRESULT RunCommand(const Bstr&, L* rc) override { return *rc = 0, com::S_OK; }
    HRESULT SetLaser(L) override { return com::S_OK; }
};

}  // namespace app::test
