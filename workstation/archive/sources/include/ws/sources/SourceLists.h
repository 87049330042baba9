#pragma once
// The study browser's sources that are not DICOM servers, and its two
// options, as "wlist.dat" keeps them: the file-tree archives (one of them
// the local computer's, "My PC"), the DICOM groups and the file-tree
// groups. The XML form is tried first, the tagged stream form is the
// fallback. The file is written owner-only (0600), atomically.

#include "ws/queries/ArchiveGroups.h"
#include "ws/sources/DICOMFTP.h"

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace ws {

inline constexpr char kSourcesFileName[] = "wlist.dat";
inline constexpr char kLocalArchiveName[] = "My PC";

class SourceLists {
public:
    // Loads (true) or saves (false) `path`: the XML form first, else the
    // stream form. A load that reads neither leaves only "My PC".
    bool SerializeSources(const std::filesystem::path& path, bool load);
    bool SerializeSourcesXML(const std::filesystem::path& path, bool load);
    bool SerializeSourcesStream(const std::filesystem::path& path, bool load);

    // The same readers on bytes already in memory (the file's whole
    // content); a fuzzing harness drives them.
    bool LoadXMLText(std::string_view text);
    bool LoadStreamBytes(std::string_view bytes);

    // Appends the local computer's archive unless one is in the list; its
    // index.
    std::size_t EnsureLocalArchive();
    // Index of the local archive in Archives, -1 when there is none.
    int LocalArchiveIndex() const;

    bool UseTaskQueue = false;
    bool AutoOpen = false;
    std::vector<std::unique_ptr<DICOMFTP>> Archives;
    std::vector<CDicomGroupServer> DicomGroups;
    std::vector<CDICOMFTPGroup> FileGroups;

private:
    bool ExchangeXML(XML& xml, bool load);
    bool ExchangeStream(std::FILE* stream, bool load);
};

}  // namespace ws
