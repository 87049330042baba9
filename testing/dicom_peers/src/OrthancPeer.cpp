#include "dicom_peers/OrthancPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

namespace dicom_peers {

namespace {

constexpr char kWorklistPlugin[] = "/usr/share/orthanc/plugins/libModalityWorklists.so";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The first "ID" value of a JSON answer (Orthanc's lookup gives a list of
// objects with one "ID" each).
std::string FirstId(const std::string& json) {
    const std::size_t key = json.find("\"ID\"");
    if (key == std::string::npos) return {};
    const std::size_t open = json.find('"', json.find(':', key) + 1);
    const std::size_t close = json.find('"', open + 1);
    return open == std::string::npos || close == std::string::npos ? std::string()
                                                                    : json.substr(open + 1, close - open - 1);
}

}  // namespace

bool OrthancPeer::Start(const std::filesystem::path& folder, const std::string& aeTitle,
                        const std::optional<OrthancModality>& modality) {
    aeTitle_ = aeTitle;
    dicomPort_ = FreeLoopbackPort();
    httpPort_ = FreeLoopbackPort();
    std::filesystem::create_directories(folder / "storage");
    const auto config = folder / "orthanc.json";
    std::ofstream out(config);
    out << "{\n"
        << "  \"Name\": \"test peer\",\n"
        << "  \"StorageDirectory\": " << Quoted((folder / "storage").string()) << ",\n"
        << "  \"IndexDirectory\": " << Quoted((folder / "storage").string()) << ",\n"
        << "  \"DicomAet\": " << Quoted(aeTitle) << ",\n"
        << "  \"DicomPort\": " << dicomPort_ << ",\n"
        << "  \"HttpPort\": " << httpPort_ << ",\n"
        << "  \"RemoteAccessAllowed\": false,\n"
        << "  \"AuthenticationEnabled\": false,\n"
        << "  \"Plugins\": [" << (worklists_.empty() ? "" : Quoted(kWorklistPlugin)) << "],\n"
        << "  \"SaveJobs\": false,\n"
        << "  \"DicomScuTimeout\": 10,\n"
        << "  \"DicomModalities\": {";
    if (modality)
        out << " \"requestor\": [" << Quoted(modality->aeTitle) << ", " << Quoted(modality->host) << ", "
            << modality->port << "] ";
    out << "}";
    if (!worklists_.empty())
        // Any modality may ask, as at a clinic whose worklist node lists no devices.
        out << ",\n  \"DicomAlwaysAllowFindWorklist\": true"
            << ",\n  \"Worklists\": { \"Enable\": true, \"Database\": " << Quoted(worklists_.string()) << " }";
    out << "\n}\n";
    out.close();
    return process_.Start({"Orthanc", "--verbose", config.string()}, folder / "orthanc.log") &&
           WaitForPort(dicomPort_, std::chrono::seconds(20)) && WaitForPort(httpPort_, std::chrono::seconds(20));
}

OrthancPeer::Reply OrthancPeer::Http(const std::string& method, const std::string& path,
                                     const std::string& body) const {
    Reply reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(httpPort_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return reply;
    }
    const std::string request = method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    char block[8192];
    ssize_t got;
    while ((got = ::recv(fd, block, sizeof block, 0)) > 0) answer.append(block, static_cast<std::size_t>(got));
    ::close(fd);
    if (answer.rfind("HTTP/", 0) == 0 && answer.size() > 12) reply.status = std::atoi(answer.c_str() + 9);
    const std::size_t split = answer.find("\r\n\r\n");
    if (split != std::string::npos) reply.body = answer.substr(split + 4);
    return reply;
}

std::string OrthancPeer::InstanceId(const std::string& sopInstanceUid) const {
    const Reply reply = Http("POST", "/tools/lookup", sopInstanceUid);
    return reply.status == 200 ? FirstId(reply.body) : std::string();
}

bool OrthancPeer::DeleteInstance(const std::string& sopInstanceUid) const {
    const std::string id = InstanceId(sopInstanceUid);
    return !id.empty() && Http("DELETE", "/instances/" + id).status == 200;
}

int OrthancPeer::InstanceCount() const {
    const Reply reply = Http("GET", "/statistics");
    const std::size_t key = reply.body.find("\"CountInstances\"");
    if (key == std::string::npos) return -1;
    return std::atoi(reply.body.c_str() + reply.body.find(':', key) + 1);
}

}  // namespace dicom_peers
