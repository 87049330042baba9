#pragma once
// The DIMSE requestor: C-ECHO, C-STORE, C-FIND (the modality worklist
// too), C-MOVE, C-GET and C-CANCEL, either on an open association or
// addressed to a node, in which case one association is opened and released
// per call. Every operation returns the final status and, for retrieves,
// the sub-operation counts, so that a caller can tell success from warning
// from failure.

#include "ws/dicomnet/ServiceClass.h"

#include <memory>
#include <vector>

namespace ws {

class SCUser : public ServiceClass {
public:
    // A C-FIND keeps at most this many results, then cancels.
    static constexpr std::size_t kMaxFindResults = 3000;
    // Query/retrieve models by number: 0 patient root, 1 study root, 2
    // patient/study only, 3 modality worklist (find only).
    static const char* FindModel(int model);
    static const char* MoveModel(int model);
    static const char* GetModel(int model);

    explicit SCUser(int logChannel = 0) : ServiceClass(logChannel) {}

    // --- on an association ---
    DimseResult Echo(PDU_Service& association, const char* gatewayTitle = nullptr);
    // The data set is sent as it is and emptied.
    DimseResult Store(PDU_Service& association, DICOMDataObject& dataSet, std::uint16_t priority = 0,
                      const char* originatorTitle = nullptr, std::uint16_t originatorMessageID = 0,
                      const char* gatewayTitle = nullptr);
    DimseResult Find(PDU_Service& association, DICOMDataObject& identifier, const char* model,
                     std::vector<std::unique_ptr<DICOMDataObject>>& results, std::uint16_t priority = 0,
                     const char* gatewayTitle = nullptr);
    DimseResult Move(PDU_Service& association, DICOMDataObject& identifier, const char* model,
                     const char* destination, std::uint16_t priority = 0, const char* gatewayTitle = nullptr);
    // The objects come back as C-STOREs on the same association; each goes
    // to the relay association when one is set, else to `store`.
    DimseResult Get(PDU_Service& association, DICOMDataObject& identifier, const char* model,
                    IStoreRequestHandler* store, std::uint16_t priority = 0, const char* gatewayTitle = nullptr);
    bool Cancel(PDU_Service& association, std::uint16_t messageID);

    // --- addressed to a node (one association per call) ---
    DimseResult EchoNode(const RemoteNode& node, const char* gatewayTitle = nullptr);
    DimseResult StoreNode(const RemoteNode& node, DICOMDataObject& dataSet, std::uint16_t priority = 0,
                          const char* gatewayTitle = nullptr);
    DimseResult FindNode(const RemoteNode& node, DICOMDataObject& identifier, int model,
                         std::vector<std::unique_ptr<DICOMDataObject>>& results, std::uint16_t priority = 0,
                         const char* gatewayTitle = nullptr);
    DimseResult MoveNode(const RemoteNode& node, DICOMDataObject& identifier, const char* destination, int model,
                         std::uint16_t priority = 0, const char* gatewayTitle = nullptr);
    DimseResult GetNode(const RemoteNode& node, DICOMDataObject& identifier, int model, IStoreRequestHandler* store,
                        std::uint16_t priority = 0, const char* gatewayTitle = nullptr);

private:
    bool PollCancel(PDU_Service& association, std::uint16_t messageID);
    void ReadCounts(DICOMObject& response, DimseResult& result);
};

}  // namespace ws
