#pragma once
// Archive groups: named sets of archives the study browser searches with one
// query. A DICOM group's members are DICOM archives and its saved queries
// plain query records; a file-tree group's members are file-tree archives
// and its saved queries FTPQuery objects. Members are display names, exactly
// as the browser's tree shows them; a group holds no archive itself.

#include "ws/queries/FTPQuery.h"
#include "ws/queries/QueryList.h"
#include "ws/records/DICOMRecord.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ws {

class XML;

class CDicomGroupServer {
public:
    CDicomGroupServer() = default;
    virtual ~CDicomGroupServer() = default;

    std::string GetName() const { return Name; }
    // The member at index; empty outside 0 .. count - 1.
    std::string GetMember(int index) const;
    void SetMembers(const std::vector<std::string>& members) { Members = members; }
    bool HasMember(const std::string& name) const;
    // Name and members of other; its queries saved into this group by name
    // (same-named ones replaced, others kept).
    void Assign(const CDicomGroupServer& other);

    DICOMRecord* FindQuery(const char* name) { return Queries.Find(name); }
    DICOMRecord* GetQuery(int index) { return Queries.Get(index); }
    DICOMRecord* SaveQuery(const char* name, const DICOMRecord* query) { return Queries.Save(name, query); }
    void RemoveQueries(const char* name) { Queries.RemoveAll(name); }
    bool RemoveQuery(int index) { return Queries.Remove(index); }

    bool SerializeXML(XML& xml, bool load);
    bool Serialize(std::FILE* stream, bool load);

    std::int32_t RememberedRow = -1;
    std::string Name;
    std::vector<std::string> Members;
    QueryList<DICOMRecord> Queries;
};

class CDICOMFTPGroup {
public:
    CDICOMFTPGroup() = default;
    virtual ~CDICOMFTPGroup() = default;

    std::string GetName() const { return Name; }
    std::string GetMember(int index) const;
    void SetMembers(const std::vector<std::string>& members) { Members = members; }
    bool HasMember(const std::string& name) const;
    // As CDicomGroupServer::Assign, and SearchRoot last.
    void Assign(const CDICOMFTPGroup& other);

    FTPQuery* FindQuery(const char* name) { return Queries.Find(name); }
    FTPQuery* GetQuery(int index) { return Queries.Get(index); }
    FTPQuery* SaveQuery(const char* name, const FTPQuery* query) { return Queries.Save(name, query); }
    void RemoveQueries(const char* name) { Queries.RemoveAll(name); }
    bool RemoveQuery(int index) { return Queries.Remove(index); }

    bool SerializeXML(XML& xml, bool load);
    bool Serialize(std::FILE* stream, bool load);

    bool SearchRoot = false;  // true: each member searches from its root folder
    std::int32_t Depth = 0;
    std::string Name;
    std::vector<std::string> Members;
    QueryList<FTPQuery> Queries;
    std::int32_t RememberedRow = -1;
};

}  // namespace ws
