/*
 * Turns node arguments into checked titles, hosts and ports, and ties the toolkit's node list and
 * logs to the lifetime of two guard objects. MakePeer goes through ParseNode when the text has an
 * @, and both use CheckTitle. RunNodes keeps a reference to the caller's list, so the list must
 * outlive it. RunLog hands the toolkit pointers to its own sink and takes them back on
 * destruction. The sink hides person names by showing a temporary view built by ViewWithoutNames.
 */
#include "NodeOptions.h"

#include "ws/dicomdata/DICOMObject.h"
#include "ws/dicomdata/RTC.h"

#include <cstdio>
#include <cstdlib>

using namespace ws;

namespace wsdcm {

bool CheckTitle(const std::string& title, const std::string& given) {
    const char* why = nullptr;
    if (title.empty() || title.find_first_not_of(' ') == std::string::npos) why = "an AE title cannot be empty";
    else if (title.size() > 16) why = "an AE title has at most 16 characters";
    // The cast matters where char is signed: a byte such as 0xE9 would be negative there and count
    // as a control character. A hit here replaces a length message set above.
    for (char c : title)
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) why = "an AE title has no backslash or control character";
    if (!why) return true;
    std::fprintf(stderr, "wsdcm: %s: %s\n", given.c_str(), why);
    return false;
}

// The first @ ends the title and the last colon after it starts the port: "PACS@host:11112" gives
// PACS, host and 11112. Without a colon node.port keeps the value it came with. On false, node may
// already be partly filled.
bool ParseNode(const std::string& text, RemoteNode& node) {
    std::size_t at = text.find('@');
    if (at == std::string::npos || at == 0) return false;
    node.title = text.substr(0, at);
    if (!CheckTitle(node.title, text)) return false;
    std::string rest = text.substr(at + 1);
    std::size_t colon = rest.rfind(':');
    node.host = rest.substr(0, colon);
    if (colon != std::string::npos) {
        char* end = nullptr;
        long port = std::strtol(rest.c_str() + colon + 1, &end, 10);
        // The whole rest must be a number: "104x" stops at the x, and an empty port after the
        // colon reads as 0, so both are refused.
        if (*end || port <= 0 || port > 65535) return false;
        node.port = static_cast<int>(port);
    }
    return !node.host.empty();
}

int ParseLogLevel(const std::string& text) {
    if (text == "errors") return kLogErrorsOnly;
    if (text == "summaries") return kLogSummaries;
    if (text == "everything") return kLogEverything;
    return -1;
}

namespace {

// The element's own VR decides when it has one. Without one the dictionary is asked, and without a
// dictionary the four patient name tags below decide.
bool IsPersonName(const VR& element) {
    if (element.vr == vr::PN) return true;
    if (element.vr) return false;
    if (const RTC* dictionary = GetDictionary()) return dictionary->Lookup(element.group, element.element) == vr::PN;
    return element.group == 0x0010 && (element.element == 0x0010 || element.element == 0x1001 ||
                                        element.element == 0x1005 || element.element == 0x1060);
}

// The blank pads the star to an even length, as DICOM values need.
std::uint8_t g_mask[2] = {'*', ' '};  // only ever read

// A view of the object for the log: every element refers to the object's
// own value (nothing is copied, nothing in the object changes), except
// that person names read "*".
void ViewWithoutNames(const DICOMObject& source, DICOMObject& view) {
    for (const auto& [number, group] : source.PushedGroups()) {
        for (const auto& [elementNumber, element] : group->InOrder()) {
            auto* shown = new VR(element->group, element->element, 0, false);
            shown->vr = element->vr;
            // The view points into the source's memory, so the source must stay alive and
            // unchanged while the view is in use.
            shown->owns = 0;  // the value stays the object's
            // An empty name is shown as empty, so the log still tells a missing name from a hidden
            // one.
            if (element->data && element->length && IsPersonName(*element)) {
                shown->data = g_mask;
                shown->length = sizeof g_mask;
            } else {
                shown->data = element->data;
                shown->length = element->length;
            }
            if (!view.Push(shown)) {
                delete shown;
                continue;
            }
            // Items are rebuilt one by one, so that names nested at any depth are masked too.
            if (!element->sequence) continue;
            for (auto* node = element->sequence->First(); node; node = node->next) {
                auto* item = new DICOMDataObject();
                ViewWithoutNames(*node->element, *item);
                view.AddSequenceItem(item, true);
            }
        }
    }
}

}  // namespace

// The object arrives on its way to the database: the log is shown a view
// of it, so that the stored object is exactly the one that came.
void RunLog::Sink::ShowObject(DICOMObject& dataSet) {
    if (showNames || dataSet.IsReadingOut() || dataSet.IsCommand()) {
        DICOMViewLog::ShowObject(dataSet);
        return;
    }
    DICOMDataObject view;
    ViewWithoutNames(dataSet, view);
    DICOMViewLog::ShowObject(view);
}

void RunLog::Open(const std::string& path, std::uint8_t level, bool names) {
    if (path.empty()) return;
    log_.SetPath(path);
    log_.showNames = names;
    SetLogType(level);
    SetClientLog(&log_);
    SetServerLog(&log_);
    open_ = true;
}

RunLog::~RunLog() {
    if (!open_) return;
    // The logs are detached before log_ is destroyed, or the toolkit would keep pointers to a dead
    // sink. A run that never opened a log leaves them alone.
    SetClientLog(nullptr);
    SetServerLog(nullptr);
}

bool MakePeer(const std::string& text, ws::ApplicationEntity& peer) {
    std::string title = text, host;
    int port = 104;
    if (std::size_t at = text.find('@'); at != std::string::npos) {
        ws::RemoteNode node;
        if (!ParseNode(text, node)) return false;
        title = node.title;
        host = node.host;
        port = node.port;
    } else if (!CheckTitle(title, text)) {
        return false;
    }
    // The client port is where this side reaches the node (C-MOVE).
    peer = ws::ApplicationEntity(title.c_str(), host.empty() ? "127.0.0.1" : host.c_str(), port, 104, 30,
                                 title.c_str(), "", false, ws::kArchiveNode);
    peer.rights = ws::kAllRights;
    peer.checkAddress = !host.empty();
    return true;
}

RunNodes::RunNodes(ws::ApplicationEntityList& nodes) : nodes_(nodes) {
    if (ws::ApplicationEntity* local = nodes_.GetLocalEntity()) storedLocal_.Assign(*local);
}

RunNodes::~RunNodes() {
    for (const ws::ApplicationEntity& stored : replaced_) nodes_.AddOrUpdate(stored);
    if (ws::ApplicationEntity* local = nodes_.GetLocalEntity()) local->Assign(storedLocal_);
}

void RunNodes::AnswerAs(const std::string& title) {
    if (ws::ApplicationEntity* local = nodes_.GetLocalEntity()) local->SetTitle(title.c_str());
}

// Index 0 is this node itself, so AnswerAs has to run first for the title of this run to be the
// one compared. A positive index is a listed node, whose entry is saved before the peer overwrites
// it; a negative one means a new title.
bool RunNodes::Add(const ws::ApplicationEntity& peer) {
    int index = nodes_.FindByTitle(peer.Title().c_str());
    if (index == 0) return false;
    if (index > 0) {
        replaced_.emplace_back();
        replaced_.back().Assign(*nodes_.GetAt(index));
    }
    ws::ApplicationEntity* added = nodes_.AddOrUpdate(peer);
    if (added) added->temporary = true;  // never written to the stored list
    return added != nullptr;
}

}  // namespace wsdcm
