#pragma once
// The requestor addressed to the nodes of the study database's list: echo,
// store, find, move and get against an entry (by index) or a copy of one,
// one association per call. What the workstation itself holds is answered
// by the database while "UseDICOMForLocalAccess" is off; a gateway
// destination is reached through the gateway provider, naming itself in
// (0000,1234).
//
// Every operation gives the final status and the counts, never a bare
// "done": a store of the matches of a query stores all of them and counts
// each, a move that only partly arrived says so.

#include "ws/dbservices/DatabaseServices.h"
#include "ws/dicomnet/SCUser.h"
#include "ws/entities/ApplicationEntity.h"

#include <memory>
#include <vector>

namespace ws {

class DICOMDatabase;

class EntityUser : public SCUser {
public:
    using Results = std::vector<std::unique_ptr<DICOMDataObject>>;

    explicit EntityUser(DICOMDatabase& database, int logChannel = 0);

    // Indexes name entries of the database's node list; one outside it gives
    // a result that was never exchanged.
    DimseResult EchoAt(int index);
    DimseResult EchoEntity(const ApplicationEntity& entity);

    // With fromQuery the data set is an identifier: every local match is
    // stored, the completed and failed counts tell how many arrived.
    DimseResult StoreAt(int index, DICOMDataObject& dataSet, bool fromQuery, std::uint16_t priority = 0);
    DimseResult StoreEntity(const ApplicationEntity& entity, DICOMDataObject& dataSet, bool fromQuery,
                            std::uint16_t priority = 0);
    DimseResult StoreFileAt(int index, const char* path);

    DimseResult FindAt(int index, DICOMDataObject& identifier, Results& results, int model,
                       std::uint16_t priority = 0);
    DimseResult FindEntity(const ApplicationEntity& entity, DICOMDataObject& identifier, Results& results, int model,
                           std::uint16_t priority = 0);

    // The destination must be a node of the list.
    DimseResult MoveAt(int source, DICOMDataObject& identifier, const char* destination, int model,
                       std::uint16_t priority = 0);
    DimseResult MoveAtTo(int source, DICOMDataObject& identifier, int destination, int model,
                         std::uint16_t priority = 0);
    DimseResult MoveEntity(const ApplicationEntity& source, DICOMDataObject& identifier, const char* destination,
                           int model, std::uint16_t priority = 0);

    // The objects come back into the study database.
    DimseResult GetAt(int index, DICOMDataObject& identifier, int model, std::uint16_t priority = 0);
    DimseResult GetEntity(const ApplicationEntity& entity, DICOMDataObject& identifier, int model,
                          std::uint16_t priority = 0);

    DICOMDatabase& Database() { return database_; }

private:
    bool CopyEntry(int index, ApplicationEntity& entity);
    bool IsLocal(const ApplicationEntity& entity);
    bool AnsweredLocally(const ApplicationEntity& entity);
    // The node to connect to (the provider of a gateway destination) and the
    // title (0000,1234) names, empty for none.
    RemoteNode Resolve(const ApplicationEntity& entity, std::string& gatewayTitle);
    DimseResult StoreMatches(const ApplicationEntity& entity, DICOMDataObject& identifier, std::uint16_t priority);

    DICOMDatabase& database_;
    DatabaseServices services_;
};

}  // namespace ws
