// Members of IKSCtrl that run scans, erases and maintenance. Those whose
// behaviour lives in the reader session answer here; the scan, erase, exam
// and image members arrive with the scan commands and the image pipeline and
// until then answer E_NOTIMPL (after the access check) and change nothing.

#include "CKSCtrl.h"

namespace ksctrl {

namespace com = platform::com;

namespace {
// The answer of a member whose work has not been built yet.
constexpr HRESULT kNotAvailableYet = com::E_NOTIMPL;
}  // namespace

HRESULT CKSCtrl::GetExamTypes(Variant*, L*) { return Unlocked() ? kNotAvailableYet : com::E_ACCESSDENIED; }

HRESULT CKSCtrl::ReaderReady(L* pRtnCode) {
    if (!Unlocked()) return com::E_ACCESSDENIED;
    if (pRtnCode) *pRtnCode = session_->GetReadyCode();
    return com::S_OK;
}

HRESULT CKSCtrl::SetScanParam(const Bstr&, const Bstr&, L, L, L) {
    return Unlocked() ? kNotAvailableYet : com::E_ACCESSDENIED;
}

HRESULT CKSCtrl::SetMultiScanParam(const Bstr&, const Bstr&, const Variant&) { return com::E_ACCESSDENIED; }

HRESULT CKSCtrl::Scan() { return Unlocked() ? kNotAvailableYet : com::E_ACCESSDENIED; }

HRESULT CKSCtrl::GetScannedData(Variant*, Variant*) { return Unlocked() ? kNotAvailableYet : com::E_ACCESSDENIED; }

HRESULT CKSCtrl::EndScanSession() {
    if (!Unlocked()) return com::E_ACCESSDENIED;
    session_->StopIfMoving(false);
    stitch_ = false;
    secondPlate_ = false;
    return com::S_OK;
}

HRESULT CKSCtrl::ReprocessImage(const Bstr&, const Bstr&, L, L, L, L, L, L, Variant*) {
    return Unlocked() ? kNotAvailableYet : com::E_ACCESSDENIED;
}

HRESULT CKSCtrl::ClientResponse(L) { return Unlocked() ? com::S_OK : com::E_ACCESSDENIED; }

HRESULT CKSCtrl::DoMaintenance() { return Unlocked() ? kNotAvailableYet : com::E_ACCESSDENIED; }

HRESULT CKSCtrl::Erase() { return Unlocked() ? kNotAvailableYet : com::E_ACCESSDENIED; }

// The command text is accepted and not acted on.
HRESULT CKSCtrl::RunCommand(const Bstr&, L* pRtnCode) {
    if (!Unlocked()) return com::E_ACCESSDENIED;
    if (pRtnCode) *pRtnCode = rtn::kSuccess;
    return com::S_OK;
}

HRESULT CKSCtrl::SetLaser(L) { return Unlocked() ? kNotAvailableYet : com::E_ACCESSDENIED; }

}  // namespace ksctrl
