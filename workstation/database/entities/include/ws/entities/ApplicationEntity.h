#pragma once
// One DICOM node the workstation talks to: AE title, host, ports, time-out,
// display name, comments, its part in gateway relaying, its query model and
// the queries saved for it. Entry 0 of the list is the workstation itself.
//
// Peers are accepted only when listed, and only for what their rights allow
// (store, query, retrieve); a node may also be bound to its host address.

#include "ws/dicomdata/SOPClass.h"  // the query models of AE.Root
#include "ws/foundation/Array.h"
#include "ws/records/DICOMRecord.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace ws {

class XML;

// Gateway types.
inline constexpr std::uint8_t kArchiveNode = 0, kGatewayProvider = 1, kGatewayDestination = 2;
// Properties bits.
inline constexpr std::uint32_t kForwardArrivals = 1u << 0;
inline constexpr std::uint32_t kSearchAllArchives = 1u << 1;
// Rights of a calling node ("AE.Rights").
inline constexpr std::uint32_t kRightStore = 1u << 0;
inline constexpr std::uint32_t kRightQuery = 1u << 1;
inline constexpr std::uint32_t kRightRetrieve = 1u << 2;
inline constexpr std::uint32_t kAllRights = kRightStore | kRightQuery | kRightRetrieve;
// A gateway client: its requests that name a gateway destination are relayed.
// Never granted by default (nodes of older lists lack it too): relaying
// lets a caller reach nodes it could not reach itself.
inline constexpr std::uint32_t kRightRelay = 1u << 3;

// Text limits of the entry (characters).
inline constexpr std::size_t kMaxTitle = 19, kMaxName = 31, kMaxComments = 63, kMaxHost = 127;

class ApplicationEntity {
public:
    ApplicationEntity();
    ApplicationEntity(const char* title, const char* host, int clientPort, int serverPort, int timeout,
                      const char* name, const char* comments, bool useMoveAsGet, std::uint8_t type);
    ApplicationEntity(const ApplicationEntity& other);
    ApplicationEntity& operator=(const ApplicationEntity& other);
    virtual ~ApplicationEntity() = default;

    // 0 when the title is refused or the host is missing (the other values
    // are stored all the same), else 1.
    int Set(const char* title, const char* host, int clientPort, int serverPort, int timeout, const char* name,
            const char* comments, bool useMoveAsGet, std::uint8_t type);
    void Assign(const ApplicationEntity& other);

    // Blanks, "!", "*", "/", "?" and "\" are dropped; 19 characters kept.
    bool SetTitle(const char* text);
    bool SetCallingTitle(const char* text);
    bool SetName(const char* text);
    bool SetComments(const char* text);
    bool SetHost(const char* text);
    void SetRoot(int value);

    const std::string& Title() const { return title; }
    const std::string& CallingTitle() const { return callingTitle; }
    const std::string& Name() const { return name; }
    const std::string& Comments() const { return comments; }
    const char* GetIPName() const { return host.c_str(); }
    const char* GetGatewayDestinationTitle() const { return type == kGatewayDestination ? title.c_str() : nullptr; }
    bool HasSameTitle(const ApplicationEntity& other) const { return title == other.title; }

    // Saved queries; each query's field 40 is its name.
    DICOMRecord* FindQuery(const char* queryName);
    void RemoveQueries(const char* queryName);
    void ClearQueries() { queries.RemoveAll(); }
    void SaveQuery(const DICOMRecord* query, const char* queryName);
    void EnsurePresets();
    Array<DICOMRecord>& Queries() { return queries; }

    // The entry's keys are exchanged in the document's current node; the
    // saved queries are the items of the list "AE.QueryList" of its root.
    bool SerializeXML(XML& xml, bool load);
    bool Serialize(std::FILE* stream, bool load);

    std::uint8_t listening = 0;
    bool useMoveAsGet = false;
    std::uint8_t type = kArchiveNode;
    std::int32_t clientPort = 104;
    std::int32_t serverPort = 104;
    std::int32_t timeout = 30;
    double rate1 = -1.0;
    double rate2 = -1.0;
    bool temporary = false;
    std::uint8_t root = static_cast<std::uint8_t>(kStudyRoot);
    std::uint32_t properties = 0;
    // What this node may ask of the workstation when it calls; and whether
    // its associations must come from its own host.
    std::uint32_t rights = kAllRights;
    bool checkAddress = false;

private:
    void TakeLoaded(const std::string& t, const std::string& h, const std::string& n, const std::string& c,
                    int client, int server, int seconds);
    void FinishLoad();

    std::string title;
    std::string callingTitle;
    std::string name;
    std::string comments;
    std::string host;
    Array<DICOMRecord> queries;
};

}  // namespace ws
