#pragma once
// The parameters of one association: AE titles, implementation identity and
// presentation contexts. A requestor fills one before connecting; after
// negotiation it holds each context's result and accepted transfer syntax.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dicomkit {

// Results of a presentation context (DICOM PS3.8 9.3.3.2).
enum PresentationResult : int {
    kPresentationAccepted = 0,
    kPresentationUserRejection = 1,
    kPresentationNoReason = 2,
    kPresentationAbstractNotSupported = 3,
    kPresentationTransferNotSupported = 4,
    kPresentationNotNegotiated = -1,  // proposed, no answer yet
};

struct PresentationContext {
    std::uint8_t id = 0;  // odd, 1 to 255
    std::string abstractSyntax;
    std::vector<std::string> transferSyntaxes;  // proposed, in order of preference
    int result = kPresentationNotNegotiated;
    std::string acceptedTransferSyntax;
    // Role selection: the requestor also offers to act as SCP for the class
    // (storage commitment reports may come back on the same association).
    bool proposeScpRole = false;
};

class LDicomAssociate {
public:
    LDicomAssociate() = default;

    void SetCalled(std::string aeTitle) { called_ = std::move(aeTitle); }
    void SetCalling(std::string aeTitle) { calling_ = std::move(aeTitle); }
    void SetImplementClass(std::string uid) { implementationClass_ = std::move(uid); }
    void SetImplementVersion(std::string name) { implementationVersion_ = std::move(name); }
    void SetVersion(int version) { version_ = version; }
    void SetMaxLength(std::uint32_t bytes) { maxLength_ = bytes; }
    const std::string& GetCalled() const { return called_; }
    const std::string& GetCalling() const { return calling_; }
    const std::string& GetImplementClass() const { return implementationClass_; }
    const std::string& GetImplementVersion() const { return implementationVersion_; }
    int GetVersion() const { return version_; }
    std::uint32_t GetMaxLength() const { return maxLength_; }

    // Adds (or replaces) the context with this id.
    void AddPresentation(std::uint8_t id, std::string abstractSyntax, std::vector<std::string> transferSyntaxes,
                         bool proposeScpRole = false);
    const std::vector<PresentationContext>& Presentations() const { return contexts_; }
    std::vector<PresentationContext>& Presentations() { return contexts_; }

    // The id of the first context proposing the abstract syntax; 0 for none.
    std::uint8_t FindAbstract(std::string_view abstractSyntax) const;
    // The context's result (kPresentationNotNegotiated for an unknown id).
    int GetResult(std::uint8_t id) const;
    std::string GetAbstract(std::uint8_t id) const;
    // Transfer syntax `index` of the context: after negotiation index 0 is
    // the accepted one; before, the proposed ones in order. "" for none.
    std::string GetTransfer(std::uint8_t id, int index) const;
    // The id of an accepted context for the abstract syntax; 0 for none.
    std::uint8_t FindAccepted(std::string_view abstractSyntax) const;

private:
    const PresentationContext* Find(std::uint8_t id) const;

    std::string called_;
    std::string calling_;
    std::string implementationClass_;
    std::string implementationVersion_;
    int version_ = 1;
    std::uint32_t maxLength_ = 16384;
    std::vector<PresentationContext> contexts_;
};

}  // namespace dicomkit
