#pragma once
// The application's connection for one step of a page: opened through the
// host, closed again when the step ends, also after an error (the next step
// opens it anew).

#include "acq/admin/IAdminHost.h"
#include "ado/CADODatabase.h"

namespace admin {

class ConnectionUse {
public:
    explicit ConnectionUse(IAdminHost& host) : database(host.OpenDatabase()) {}
    ~ConnectionUse() {
        try {
            if (database)
                database->Close();
        } catch (...) {
        }
    }
    ConnectionUse(const ConnectionUse&) = delete;
    ConnectionUse& operator=(const ConnectionUse&) = delete;

    ado::CADODatabase* database;
};

}  // namespace admin
