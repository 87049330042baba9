// The text-interface server list "sslist.dat" of the database folder: XML,
// or the legacy tagged binary form; the servers read are written back.
// None is started.

#include <cstdint>

#include "TempInput.h"
#include "ws/studydb/DICOMDatabase.h"
#include "ws/stringservers/StringServers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ws::DICOMDatabase* database = [] {
        auto* db = new ws::DICOMDatabase;
        db->Open((fuzzsupport::InputFolder() / "db").c_str(), nullptr, nullptr);
        return db;
    }();
    const std::filesystem::path path = database->Folder() / ws::StringServers::kFileName;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    ws::ServerServices services;
    services.database = database;
    ws::StringServers servers(services);
    servers.SerializeStringServers(true);
    for (std::size_t i = 0; i < servers.Count(); ++i) {
        ws::StringServer server;
        servers.Get(i, server);
        server.IsAllowedPeer("127.0.0.1");
    }
    servers.SerializeStringServers(false);
    return 0;
}
