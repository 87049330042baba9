#include "dicom_peers/WorklistPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctk.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

namespace dicom_peers {

bool WriteWorklistFiles(const std::filesystem::path& folder, const std::vector<std::string>& dumps) {
    std::filesystem::create_directories(folder);
    int n = 0;
    for (const std::string& dump : dumps) {
        const auto text = folder / (std::to_string(++n) + ".dump");
        std::ofstream(text) << dump;
        const ToolResult made = RunTool({"dump2dcm", "--write-dataset", text.string(),
                                         (folder / (std::to_string(n) + ".wl")).string()});
        std::filesystem::remove(text);
        if (made.status != 0) return false;
    }
    return true;
}

bool WlmScp::Start(const std::filesystem::path& folder, const std::string& aeTitle,
                   const std::vector<std::string>& dumps) {
    // wlmscpfs answers a called AE title from the folder of that name, which
    // holds a "lockfile" beside the items.
    const auto items = folder / aeTitle;
    if (!WriteWorklistFiles(items, dumps)) return false;
    std::ofstream(items / "lockfile").flush();
    port_ = FreeLoopbackPort();
    return port_ > 0 &&
           process_.Start({"wlmscpfs", "--debug", "--data-files-path", folder.string(), std::to_string(port_)},
                          folder.parent_path() / (folder.filename().string() + ".wlmscpfs.log")) &&
           WaitForPort(port_, std::chrono::seconds(10));
}

namespace {

void Copy(char (&target)[DIC_UI_LEN + 1], const char* value) { OFStandard::strlcpy(target, value, sizeof target); }

std::string Text(DcmItem& item, const DcmTagKey& tag) {
    OFString value;
    item.findAndGetOFString(tag, value);
    return value.c_str();
}

MppsScp::Request Record(const char* command, const char* instance, DcmDataset* data) {
    MppsScp::Request request;
    request.command = command;
    request.instanceUid = instance;
    if (data == nullptr) return request;
    std::ostringstream dump;
    data->print(dump);
    request.dump = dump.str();
    request.status = Text(*data, DCM_PerformedProcedureStepStatus);
    request.endDate = Text(*data, DCM_PerformedProcedureStepEndDate);
    request.endTime = Text(*data, DCM_PerformedProcedureStepEndTime);
    DcmSequenceOfItems* series = nullptr;
    if (data->findAndGetSequence(DCM_PerformedSeriesSequence, series).good() && series != nullptr)
        for (unsigned long i = 0; i < series->card(); ++i) {
            DcmSequenceOfItems* images = nullptr;
            int count = 0;
            if (series->getItem(i)->findAndGetSequence(DCM_ReferencedImageSequence, images).good() && images) {
                count = static_cast<int>(images->card());
                for (unsigned long k = 0; k < images->card(); ++k)
                    request.referencedImages.push_back(Text(*images->getItem(k), DCM_ReferencedSOPInstanceUID));
            }
            request.seriesImages.push_back(count);
        }
    return request;
}

}  // namespace

MppsScp::MppsScp(std::string aeTitle, std::string answeredUid)
    : aeTitle_(std::move(aeTitle)), answeredUid_(std::move(answeredUid)) {}

MppsScp::~MppsScp() {
    stop_ = true;
    if (thread_.joinable()) {
        // Unblocks a wait for the next association.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::close(fd);
        thread_.join();
    }
    if (network_ != nullptr) ASC_dropNetwork(&network_);
}

bool MppsScp::Start() {
    port_ = FreeLoopbackPort();
    if (ASC_initializeNetwork(NET_ACCEPTOR, port_, 10, &network_).bad()) return false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void MppsScp::Run() {
    const char* syntaxes[] = {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax};
    const char* classes[] = {UID_VerificationSOPClass, UID_ModalityPerformedProcedureStepSOPClass};
    while (!stop_) {
        T_ASC_Association* association = nullptr;
        if (ASC_receiveAssociation(network_, &association, ASC_DEFAULTMAXPDU).good() && !stop_) {
            ASC_acceptContextsWithPreferredTransferSyntaxes(association->params, classes, 2, syntaxes, 2);
            if (ASC_acknowledgeAssociation(association).good()) Serve(association);
        }
        if (association != nullptr) {
            ASC_dropSCPAssociation(association);
            ASC_destroyAssociation(&association);
        }
    }
}

void MppsScp::Serve(T_ASC_Association* association) {
    for (;;) {
        T_ASC_PresentationContextID id = 0;
        T_DIMSE_Message request;
        OFCondition status = DIMSE_receiveCommand(association, DIMSE_BLOCKING, 0, &id, &request, nullptr);
        if (status == DUL_PEERREQUESTEDRELEASE) {
            ASC_acknowledgeRelease(association);
            return;
        }
        if (status.bad()) return;
        DcmDataset* data = nullptr;
        const bool hasData = (request.CommandField == DIMSE_N_CREATE_RQ &&
                              request.msg.NCreateRQ.DataSetType != DIMSE_DATASET_NULL) ||
                             (request.CommandField == DIMSE_N_SET_RQ &&
                              request.msg.NSetRQ.DataSetType != DIMSE_DATASET_NULL);
        if (hasData) DIMSE_receiveDataSetInMemory(association, DIMSE_BLOCKING, 0, &id, &data, nullptr, nullptr);
        T_DIMSE_Message answer;
        std::memset(&answer, 0, sizeof answer);
        if (request.CommandField == DIMSE_C_ECHO_RQ) {
            answer.CommandField = DIMSE_C_ECHO_RSP;
            answer.msg.CEchoRSP.MessageIDBeingRespondedTo = request.msg.CEchoRQ.MessageID;
            answer.msg.CEchoRSP.DataSetType = DIMSE_DATASET_NULL;
        } else if (request.CommandField == DIMSE_N_CREATE_RQ) {
            const auto& r = request.msg.NCreateRQ;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(Record("N-CREATE", r.AffectedSOPInstanceUID, data));
            }
            answer.CommandField = DIMSE_N_CREATE_RSP;
            auto& a = answer.msg.NCreateRSP;
            a.MessageIDBeingRespondedTo = r.MessageID;
            Copy(a.AffectedSOPClassUID, r.AffectedSOPClassUID);
            Copy(a.AffectedSOPInstanceUID, answeredUid_.empty() ? r.AffectedSOPInstanceUID : answeredUid_.c_str());
            a.DataSetType = DIMSE_DATASET_NULL;
            a.opts = O_NCREATE_AFFECTEDSOPCLASSUID | O_NCREATE_AFFECTEDSOPINSTANCEUID;
        } else if (request.CommandField == DIMSE_N_SET_RQ) {
            const auto& r = request.msg.NSetRQ;
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(Record("N-SET", r.RequestedSOPInstanceUID, data));
            }
            answer.CommandField = DIMSE_N_SET_RSP;
            auto& a = answer.msg.NSetRSP;
            a.MessageIDBeingRespondedTo = r.MessageID;
            Copy(a.AffectedSOPClassUID, r.RequestedSOPClassUID);
            Copy(a.AffectedSOPInstanceUID, r.RequestedSOPInstanceUID);
            a.DataSetType = DIMSE_DATASET_NULL;
            a.opts = O_NSET_AFFECTEDSOPCLASSUID | O_NSET_AFFECTEDSOPINSTANCEUID;
        } else {
            delete data;
            return;
        }
        DIMSE_sendMessageUsingMemoryData(association, id, &answer, nullptr, nullptr, nullptr, nullptr);
        delete data;
    }
}

std::vector<MppsScp::Request> MppsScp::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace dicom_peers
