#pragma once
// The ordered list of DICOM nodes, kept in "aelist.dat" (XML, or the legacy
// tagged binary form). Entry 0 is the workstation itself: its title is the
// calling title of every association the workstation opens and the called
// title it answers to. Every operation runs under the list's lock; callers
// that keep an entry copy it (CopyByTitle).

#include "ws/entities/ApplicationEntity.h"
#include "ws/foundation/ArrayTS.h"

#include <cstdint>
#include <string>

namespace ws {

// Why an association from a peer is accepted or refused; the refusals map
// to the A-ASSOCIATE-RJ reasons of the upper layer.
enum class PeerCheck {
    Accepted,
    CallingTitleUnknown,  // (1, 1, 3): calling AE title not recognised
    CalledTitleWrong,     // (1, 1, 7): called AE title not recognised
};

struct PeerDecision {
    PeerCheck check = PeerCheck::CallingTitleUnknown;
    std::uint32_t rights = 0;  // kRight* bits granted when accepted
};

class ApplicationEntityList : public ArrayTS<ApplicationEntity> {
public:
    ApplicationEntityList();
    // Saves the list to its file first.
    ~ApplicationEntityList() override;

    ApplicationEntity* GetAt(int index);
    ApplicationEntity* GetLocalEntity() { return GetAt(0); }
    int FindByTitle(const char* title);
    int FindEntry(const ApplicationEntity& entity);
    bool CopyByTitle(const char* title, ApplicationEntity& entity);
    bool Refresh(ApplicationEntity& entity);
    ApplicationEntity* AddOrUpdate(const ApplicationEntity& entity);
    bool Remove(int index);
    void RemoveAll();
    bool GetName(int index, std::string* text);
    bool SetCurrent(int index);
    int Current() const { return current; }
    ApplicationEntity* NextMarked(int& index);
    void SetListening(int serverPort, std::uint8_t value);
    bool StartListening(int index);

    bool CheckGatewayTypes(bool repair);
    int FindGatewayProvider();
    bool SetGatewayProvider(int index);
    ApplicationEntity* ResolveGateway(ApplicationEntity* entity);

    // The acceptor's check of a peer: the called title must be the
    // workstation's own (entry 0), the calling title must name a listed node
    // other than entry 0 and, when that node is bound to its host, the
    // association must come from that host: its address, or one of the
    // addresses its name resolves to (looked up again after a minute).
    PeerDecision CheckPeer(const char* calledTitle, const char* callingTitle, const char* address);

    bool LoadFile(const char* path);
    bool SaveFile();
    void SetDefault();
    const std::string& Path() const { return path; }

private:
    ApplicationEntity* Store(const ApplicationEntity& entity, bool promoteProvider);
    bool LoadXML(const std::string& file);
    bool LoadBinary(const std::string& file);
    bool SaveXML();
    bool SaveBinary();
    void RefreshCallingTitle(ApplicationEntity& entity);

    std::string path;
    int current = 0;
};

}  // namespace ws
