// The connection handlers of the socket kinds: a URL request, a worklist
// post, an HL7 order.

#include "ws/stringservers/StringServer.h"

#include "ws/dicomnet/Socket.h"
#include "ws/entities/ApplicationEntityList.h"
#include "ws/foundation/XML.h"
#include "ws/studydb/DICOMDatabase.h"
#include "ws/hl7/HL7Message.h"
#include "ws/hl7/OrderList.h"
#include "ws/qrtasks/DQR.h"
#include "ws/worklist/ModalityWorklist.h"

#include <cstring>
#include <string>
#include <vector>

namespace ws {
namespace {

// A URL request is one receive of at most this many bytes.
constexpr std::size_t kURLRequestBytes = 2050;
constexpr int kURLReceiveSeconds = 30;
// A worklist post comes in up to ten receives of three seconds each; more
// than kMaxWorklistPost bytes is refused.
constexpr int kWorklistReceives = 10;
constexpr int kWorklistReceiveSeconds = 3;
constexpr std::size_t kWorklistArea = 32000;
constexpr std::size_t kMaxWorklistPost = 15999;
constexpr const char* kWorklistStart = "<nR=";
constexpr const char* kWorklistEnd = "</MWLRecord>";
// An order arrives within this many bytes, each receive waiting 30 s.
constexpr std::size_t kOrderArea = 32000;
constexpr int kOrderReceiveSeconds = 30;

bool IsWake(const char* bytes, long n) { return n == 1 && bytes[0] == StringServer::kWakeByte; }

}  // namespace

void StringServer::ServeURL(Socket& connection, ServerServices& services) {
    if (kind != kURLServer || IsStopped() || !services.database) return;
    DICOMDatabase& database = *services.database;
    connection.SetTimeout(kURLReceiveSeconds);
    std::vector<char> buffer(kURLRequestBytes + 1, '\0');
    const long n = connection.Receive(buffer.data(), kURLRequestBytes);
    if (n <= 0) return SendResponse(connection, -1, "Failed to connect");
    if (IsWake(buffer.data(), n)) return;
    buffer[static_cast<std::size_t>(n)] = '\0';
    DICOMRecord query;
    if (!query.FromURLQuery(buffer.data())) return SendResponse(connection, -1, "Failed to parse URL string");
    if (IsStopped()) return;

    DQR engine(&database);
    engine.cancelled = [this] { return status.load() != kServerRunning; };
    const int index = database.Archives().FindEntry(archive);
    if (index < 0) return SendResponse(connection, -1, "Unknown archive index");
    // The workstation's own database needs no link test while it answers
    // locally; any other archive is verified first.
    const bool local = index == 0 && !database.Settings().useDICOMForLocalAccess;
    if (!engine.SelectArchive(index, !local)) return SendResponse(connection, -1, "Unknown archive name");
    engine.GetArchive(archive);
    database.RememberRequest(query, false);

    Array<DICOMRecord> found;
    int count = 0;
    if (!engine.IsLocal()) {
        count = engine.FindWithRetrieve(query, found, services.urlWaitSeconds);
    } else {
        DICOMRecord asked(query);
        database.FindRecords(asked, found, kQueryAll, 0);
        if (found.Count() == 0) {
            Array<DICOMRecord> fetched;
            FindInAllArchives(database, query, fetched);
            DICOMRecord again(query);
            database.FindRecords(again, found, kQueryAll, 0);
        }
        count = static_cast<int>(found.Count());
    }
    if (IsStopped()) return;
    SendResponse(connection, count, nullptr);
    // Objects fetched while the database shows arrivals are on screen already.
    if (count > 0 && (engine.IsLocal() || !database.Settings().displayAfterLoading))
        database.NotifyOpened(found, engine.IsLocal());
}

void StringServer::ServeWorklist(Socket& connection, ServerServices& services) {
    if (kind != kWorklistServer || IsStopped()) return;
    connection.SetTimeout(kWorklistReceiveSeconds);
    std::string text;
    std::vector<char> area(kWorklistArea);
    int receives = 0;
    for (; receives < kWorklistReceives; ++receives) {
        const long n = connection.Receive(area.data(), area.size());
        if (n <= 0) break;
        if (IsWake(area.data(), n) && (text.empty() || text[0] == kWakeByte)) return;
        text.append(area.data(), static_cast<std::size_t>(n));
        if (text.size() > kMaxWorklistPost) return SendResponse(connection, -1, "String is too long");
        if (text.find(kWorklistEnd) != std::string::npos) break;
    }
    if (text.size() < 2 || receives >= kWorklistReceives) return SendResponse(connection, -1, "Failed to connect");
    const std::size_t start = text.find(kWorklistStart);
    if (start == std::string::npos) return SendResponse(connection, -1, "Invalid string start");
    const std::string posted = text.substr(start);
    if (posted.find(kWorklistEnd) == std::string::npos) return SendResponse(connection, -1, "Invalid string end");
    XML xml;
    if (!xml.Parse(posted.c_str(), static_cast<long>(posted.size())))
        return SendResponse(connection, -1, "Failed to read xml data");
    ModalityWorklist received;
    if (!services.worklist || !received.SerializeXML(xml, true))
        return SendResponse(connection, -1, "Failed to read MWL data");
    const int added = services.worklist->Merge(received);
    services.worklist->SerializeFile(false);
    if (IsStopped()) return;
    SendResponse(connection, added, nullptr);
}

void StringServer::ServeOrders(Socket& connection, ServerServices& services) {
    if (kind != kOrderListServer || IsStopped()) return;
    connection.SetTimeout(kOrderReceiveSeconds);
    // The whole frame is read, however the sender's bytes were cut: an
    // order taken part way would be acknowledged without its later
    // segments.
    std::string text;
    std::vector<char> area(kOrderArea);
    for (;;) {
        const long n = connection.Receive(area.data(), kOrderArea - text.size());
        if (n <= 0) break;
        if (text.empty() && IsWake(area.data(), n)) return;
        text.append(area.data(), static_cast<std::size_t>(n));
        // What does not start a frame is rejected as it is, without waiting.
        if (text[0] != HL7Message::kStartBlock) break;
        const std::size_t end = text.find(HL7Message::kEndBlock);
        if ((end != std::string::npos && end + 1 < text.size()) || text.size() >= kOrderArea) break;
    }
    if (text.empty()) return SendResponse(connection, -1, "Failed to connect");
    HL7Message order;
    std::string report;
    if (!order.ParseFramed(text.data(), text.size()) || !order.HasSegment("MSH") || !services.orders) {
        report = order.MakeAck(HL7Message::kReject);
    } else {
        services.orders->AddOrder(order);
        if (IsStopped()) return;
        report = order.MakeAck(HL7Message::kAccept);
    }
    SendResponse(connection, 0, report.c_str());
}

}  // namespace ws
