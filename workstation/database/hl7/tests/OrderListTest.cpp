// The order list: the one order of a study, results sent to an ordering
// system played by python3-hl7 on 127.0.0.1, the list's file.

#include "ws/hl7/OrderList.h"

#include "dicom_peers/PeerProcess.h"
#include "ws/records/DICOMRecord.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <sstream>
#include <thread>

using namespace ws;

namespace {

std::string Frame(const std::string& segments) { return "\x0b" + segments + "\x1c\x0d"; }

std::string Order(const std::string& control, const std::string& date, const std::string& extra = "") {
    return Frame("MSH|^~\\&|ORDERS|HOSP|Kestrum|WS|" + date + "||ORM^O01|" + control + "|P|2.3\r" +
                 "PID|1||123||DOE^JOHN||19700101|M\r" + "OBR|1|" + control + "||CHEST|||" + date + "\r" + extra);
}

void AddOrder(OrderList& list, const std::string& frame) {
    HL7Message message;
    ASSERT_TRUE(message.ParseFramed(frame.data(), frame.size()));
    list.Add(message);
}

DICOMRecord Study() {
    DICOMRecord r;
    r.SetField(rec::PatID, "123");
    r.SetField(rec::PatName, "DOE^JOHN");
    r.SetField(rec::SerModality, "CR");
    r.SetField(rec::StInstUID, "1.2.3.4");
    r.birthDate.Parse("19700101", DateTime::kDate);
    r.studyDate.Parse("20240312", DateTime::kDate);
    return r;
}

// The ordering system's result port: python3-hl7 parses what arrives.
class ResultListener {
public:
    bool Start(const testing_support::TempFolder& temp, int port, double seconds = 20) {
        log_ = temp / ("listener" + std::to_string(port) + ".log");
        if (!process_.Start({"/usr/bin/python3", HL7_PEER, "listen", std::to_string(port), std::to_string(seconds)}, log_))
            return false;
        return WaitFor("listening", std::chrono::seconds(10));
    }
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (process_.Log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The fields of the messages received ("PID-3" ...), one map each.
    std::vector<std::map<std::string, std::string>> Messages() const {
        std::vector<std::map<std::string, std::string>> messages(1);
        std::istringstream in(process_.Log());
        for (std::string line; std::getline(in, line);) {
            if (line == "end") messages.emplace_back();
            const std::size_t eq = line.find('=');
            if (eq != std::string::npos) messages.back()[line.substr(0, eq)] = line.substr(eq + 1);
        }
        messages.pop_back();
        return messages;
    }

private:
    dicom_peers::PeerProcess process_;
    std::filesystem::path log_;
};

}  // namespace

// The result of a study goes to the ordering system: PID-3 the patient ID,
// PID-5 the name, PID-7 the birth date, OBR-25 "F"; a result longer than
// 2048 bytes goes whole.
TEST(OrderList, ResultOfTheOneMatchingOrderIsSent) {
    testing_support::TempFolder temp("orderlist");
    const int port = dicom_peers::FreeLoopbackPort();
    ResultListener listener;
    ASSERT_TRUE(listener.Start(temp, port));
    OrderList list;
    list.SetRemoteAddress("127.0.0.1:" + std::to_string(port));
    AddOrder(list, Order("CTRL1", "20240310083000", "OBX|1|TX|||" + std::string(3000, 'n') + "\r"));
    ASSERT_TRUE(list.SendResult(Study()));
    list.WaitForSenders();
    ASSERT_TRUE(listener.WaitFor("end", std::chrono::seconds(10)));
    const auto messages = listener.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].at("PID-3"), "123");
    EXPECT_EQ(messages[0].at("PID-5"), "DOE^JOHN");
    EXPECT_EQ(messages[0].at("PID-7"), "19700101");
    EXPECT_EQ(messages[0].at("OBR-4"), "^^^CR");
    EXPECT_EQ(messages[0].at("OBR-25"), "F");
    EXPECT_GT(std::stoi(messages[0].at("length")), 3000);
}

// Two orders of the patient within a week of the study: which one the study
// answers is not known, so no result goes, unless the list is configured to
// send the study's data alone.
TEST(OrderList, NoResultWithoutOneMatchingOrder) {
    testing_support::TempFolder temp("orderlist");
    const int port = dicom_peers::FreeLoopbackPort();
    ResultListener listener;
    ASSERT_TRUE(listener.Start(temp, port));
    OrderList list;
    list.SetRemoteAddress("127.0.0.1:" + std::to_string(port));
    AddOrder(list, Order("CTRL1", "20240310083000"));
    AddOrder(list, Order("CTRL2", "20240314083000"));
    HL7Message found;
    EXPECT_EQ(list.FindOrder(Study(), found), -1);
    EXPECT_FALSE(list.SendResult(Study()));
    list.WaitForSenders();
    EXPECT_FALSE(listener.WaitFor("end", std::chrono::seconds(1)));

    list.SetSendUnmatchedResults(true);
    ASSERT_TRUE(list.SendResult(Study()));
    list.WaitForSenders();
    ASSERT_TRUE(listener.WaitFor("end", std::chrono::seconds(10)));
    EXPECT_EQ(listener.Messages().at(0).at("PID-3"), "123");
}

// An address without ":" is the host alone: the result port is 8004.
TEST(OrderList, AddressWithoutPortMeans8004) {
    std::string host;
    int port = 0;
    struct Case {
        const char* address;
        bool ok;
        const char* host;
        int port;
    } cases[] = {{"127.0.0.1", true, "127.0.0.1", 8004}, {"ris.example:2575", true, "ris.example", 2575},
                 {"ris:0", false, "ris", 0}, {"ris:x", false, "ris", 0}, {"", false, "", 8004}};
    for (const Case& c : cases) {
        EXPECT_EQ(OrderList::SplitAddress(c.address, host, port), c.ok) << c.address;
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
    testing_support::TempFolder temp("orderlist");
    ResultListener listener;
    ASSERT_TRUE(listener.Start(temp, OrderList::kDefaultResultPort));
    OrderList list;
    list.SetRemoteAddress("127.0.0.1");
    AddOrder(list, Order("CTRL1", "20240310083000"));
    ASSERT_TRUE(list.SendResult(Study()));
    list.WaitForSenders();
    EXPECT_TRUE(listener.WaitFor("end", std::chrono::seconds(10)));
}

// The list's file keeps the orders, the address and the setting, readable
// by its owner only.
TEST(OrderList, FileRoundTripIsPrivate) {
    testing_support::TempFolder temp("orderfile");
    OrderList list, loaded;
    AddOrder(list, Order("CTRL1", "20240310083000"));
    AddOrder(list, Order("CTRL2", "20240401083000"));
    list.SetRemoteAddress("ris.example:2575");
    list.SetSendUnmatchedResults(true);
    ASSERT_TRUE(list.SerializeFile(temp / "orders.xml", false));
    struct stat info {};
    ASSERT_EQ(::stat((temp / "orders.xml").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_TRUE(loaded.SerializeFile(temp / "orders.xml", true));
    EXPECT_EQ(loaded.Count(), 2u);
    EXPECT_EQ(loaded.RemoteAddress(), "ris.example:2575");
    EXPECT_TRUE(loaded.SendsUnmatchedResults());
    HL7Message second;
    ASSERT_TRUE(loaded.Get(1, second));
    EXPECT_STREQ(second.Field("MSH", 10), "CTRL2");
    EXPECT_STREQ(second.Field("PID", 5), "DOE^JOHN");
}
