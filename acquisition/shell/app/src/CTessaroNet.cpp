/*
 * Talks to the image-receiving server over a socket: each public operation becomes a numbered
 * request, and Call blocks until the reply arrives. Events can come at any time. Between calls the
 * socket notifier reads them; those that arrive during a call are held back and delivered later
 * from the event loop, both ways ending in Deliver and the event sink. A failed read or write, or
 * a message out of turn, closes the channel through Lose, after which further calls return
 * kDisconnected.
 */
#include "acq/app/CTessaroNet.h"

#include <QSocketNotifier>
#include <QTimer>

#include "acq/appcore/AppLog.h"

namespace app {

namespace com = platform::com;
using imageserver::Kind;
using imageserver::Message;
using imageserver::Received;
using imageserver::Value;

// The callbacks are optional. Types 0 and 3 end a wait and restore the arrow cursor; 0 shows a
// fixed message in place of the text received, and 3 resumes the program after its message.
// Unknown types are ignored.
void CTessaroNetEvent::OnStatus(std::int32_t type, const std::string& text) {
    auto show = [this](const std::string& t) {
        if (showMessage) showMessage(t);
    };
    switch (type) {
    case 0:
        if (arrowCursor) arrowCursor();
        show("Error Loading Original Image");
        break;
    case 1:
    case 2:
    case 4:
        show(text);
        break;
    case 3:
        if (arrowCursor) arrowCursor();
        show(text);
        if (resumeAfterServer) resumeAfterServer();
        break;
    default:
        break;
    }
}

// Both numbers are dropped: the event is just a prompt.
void CTessaroNetEvent::OnNewImage(std::int32_t, std::int32_t) {
    if (postNewImage) postNewImage();
}

// Returns null when the connection fails; the reason is then in why, as Connect left it.
std::unique_ptr<CTessaroNet> CTessaroNet::Create(const std::filesystem::path& socket, std::string& why) {
    auto channel = imageserver::Channel::Connect(socket, why);
    if (!channel) return nullptr;
    return std::unique_ptr<CTessaroNet>(new CTessaroNet(std::move(*channel)));
}

CTessaroNet::CTessaroNet(imageserver::Channel channel) : channel_(std::move(channel)) {
    notifier_ = new QSocketNotifier(channel_.Fd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CTessaroNet::OnReadable);
}

CTessaroNet::~CTessaroNet() {
    // As a Qt child the notifier is deleted in the QObject destructor, after channel_ is already
    // gone. Switching it off here keeps it from watching the descriptor in between.
    if (notifier_) notifier_->setEnabled(false);
}

void CTessaroNet::Lose(const std::string& why) {
    // An already closed channel returns at once, so a loss is logged and signalled a single time.
    // The notifier is disabled before the descriptor is closed, and lost_ is set before the signal
    // so that receivers can read it.
    if (!channel_.IsOpen()) return;
    if (notifier_) notifier_->setEnabled(false);
    channel_.Close();
    lost_ = why;
    appcore::Log("Image-receiving server: " + why, true);
    emit lost(QString::fromStdString(why));
}

// An event whose values are missing or of another type is dropped without closing the connection.
void CTessaroNet::Deliver(const Message& event) {
    const auto* a = imageserver::ValueAt<std::int32_t>(event, 0);
    if (event.number == imageserver::kOnStatus) {
        const auto* text = imageserver::ValueAt<std::string>(event, 1);
        if (a && text) sink_.OnStatus(*a, *text);
    } else if (event.number == imageserver::kOnNewImage) {
        const auto* b = imageserver::ValueAt<std::int32_t>(event, 1);
        if (a && b) sink_.OnNewImage(*a, *b);
    }
}

// Events between calls: read as they come (a frame that has begun must be
// whole within the reply time).
void CTessaroNet::OnReadable() {
    if (inCall_ || !channel_.IsOpen()) return;
    // Takes all the frames that are waiting, not just one. The channel is tested again each time
    // because a callback run by Deliver may make a call that loses it.
    while (channel_.IsOpen() && channel_.Readable()) {
        Message message;
        std::string why;
        if (channel_.Receive(message, replyTimeoutMs_, why) != Received::Message) return Lose(why);
        // Call takes its own reply off the channel before it returns, so anything but an event
        // here means that the two sides are out of step.
        if (message.kind != Kind::Event) return Lose("The image-receiving server answered a call nobody made");
        Deliver(message);
    }
}

// Returns the reply's first value as the result and puts the rest in outs: a reply of {0, 5} gives
// result 0 and outs {5}. On a lost connection outs stays untouched.
CTessaroNet::HRESULT CTessaroNet::Call(std::uint16_t method, std::vector<Value> arguments,
                                       std::vector<Value>* outs) {
    if (!channel_.IsOpen()) return kDisconnected;
    std::string why;
    if (!channel_.Send({Kind::Request, method, std::move(arguments)}, why)) {
        Lose(why);
        return kDisconnected;
    }
    inCall_ = true;
    std::vector<Message> events;
    Message reply;
    while (true) {
        // The time limit applies to each frame, so events lengthen the total wait: with two events
        // before the reply it can reach three times the limit.
        const Received got = channel_.Receive(reply, replyTimeoutMs_, why);
        if (got != Received::Message) {
            inCall_ = false;
            Lose(why);
            return kDisconnected;
        }
        if (reply.kind == Kind::Event) {
            events.push_back(std::move(reply));
            continue;
        }
        break;
    }
    inCall_ = false;
    // Events keep their order and reach the sink from the event loop, as
    // posted messages would.
    for (Message& event : events)
        QTimer::singleShot(0, this, [this, event = std::move(event)] { Deliver(event); });
    const auto* result = imageserver::ValueAt<std::int32_t>(reply, 0);
    if (reply.kind != Kind::Reply || reply.number != method || !result) {
        Lose("The image-receiving server answered method " + std::to_string(method) + " out of turn");
        return kDisconnected;
    }
    if (outs) outs->assign(reply.values.begin() + 1, reply.values.end());
    return *result;
}

namespace {

// Sets ok to false on a missing or wrongly typed value and never back to true, so several reads
// can share one flag. The 0 returned then is no real value.
std::int32_t LongAt(const std::vector<Value>& values, std::size_t k, bool& ok) {
    const auto* v = k < values.size() ? std::get_if<std::int32_t>(&values[k]) : nullptr;
    ok = ok && v;
    return v ? *v : 0;
}

}  // namespace

CTessaroNet::HRESULT CTessaroNet::Initialize(const std::string& company, const std::string& language,
                                             std::int32_t value) {
    return Call(1, {company, language, value});
}

CTessaroNet::HRESULT CTessaroNet::SetApplicationFolder(const std::string& folder) { return Call(2, {folder}); }

// Takes two requests in order; the second is not sent if the first fails.
CTessaroNet::HRESULT CTessaroNet::ViewOriginal(const std::string& rawFile, const std::string& protocol,
                                               std::int32_t columns, std::int32_t rows) {
    const HRESULT started = Call(3, {rawFile, protocol, columns, rows});
    if (com::FAILED(started)) return started;
    return Call(4, {});  // its out value is not used
}

CTessaroNet::HRESULT CTessaroNet::SetProgramFolder(const std::string& folder) { return Call(6, {folder}); }

CTessaroNet::HRESULT CTessaroNet::SetStorageFolder(const std::string& folder) { return Call(8, {folder}); }

// Sends the sink's scan text and record as they are now, so they must be filled in before the
// call.
CTessaroNet::HRESULT CTessaroNet::ProcessScan(std::int16_t serverMode) {
    return Call(12, {serverMode, sink_.scanText, sink_.record});
}

CTessaroNet::HRESULT CTessaroNet::NotifyImageStored() { return Call(13, {std::int32_t{0}, std::int32_t{1}}); }

CTessaroNet::HRESULT CTessaroNet::GetImage(std::vector<std::uint8_t>& record, std::vector<std::uint8_t>& pixels) {
    std::vector<Value> outs;
    const HRESULT result = Call(14, {}, &outs);
    if (com::FAILED(result)) return result;
    const auto* r = outs.size() > 0 ? std::get_if<std::vector<std::uint8_t>>(&outs[0]) : nullptr;
    const auto* p = outs.size() > 1 ? std::get_if<std::vector<std::uint8_t>>(&outs[1]) : nullptr;
    // Both blocks must be present before either is copied, so the caller's buffers change together
    // or not at all.
    if (!r || !p) return com::E_UNEXPECTED;
    record = *r;
    pixels = *p;
    return result;
}

CTessaroNet::HRESULT CTessaroNet::IsImageReady(std::int32_t index, bool& ready) {
    std::vector<Value> outs;
    const HRESULT result = Call(15, {index}, &outs);
    if (com::FAILED(result)) return result;
    bool ok = true;
    const std::int32_t notReady = LongAt(outs, 0, ok);
    if (!ok) return com::E_UNEXPECTED;
    // The server reports the opposite sense: 0 means ready and any other number not ready. On a
    // failure ready keeps its old value, so the result must be checked first.
    ready = notReady == 0;
    return result;
}

CTessaroNet::HRESULT CTessaroNet::EndImages() { return Call(16, {}); }

}  // namespace app
