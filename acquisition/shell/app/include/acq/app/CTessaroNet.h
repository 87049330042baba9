#pragma once
// The client of the image-receiving server, the outside program that takes
// a combined scan's record and raw data and returns its processed images.
// The server runs as a process of its own; the client reaches it over the
// private socket of acquisition/shell/imageserver (its peer must run as this
// user), one request and reply per method. Its events (status texts, new
// images) arrive on the GUI thread through the socket's notifier and go to
// the event sink, CTessaroNetEvent.
//
// Nothing here throws: a server that is not there leaves no client (the
// reason says why); a call that fails gives its result code, and a broken
// connection ends the client for good (IsConnected, LostReason).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "acq/imageserver/Channel.h"
#include "platform/com/HResult.h"

class QSocketNotifier;

namespace app {

class CTessaroNet;

// What the server's events do; the view fills in the actions.
class CTessaroNetEvent {
public:
    static constexpr std::size_t kRecordSize = 306;

    // Type 0: arrow cursor and "Error Loading Original Image"; 1, 2 and 4:
    // the text; 3: arrow cursor, the text, then the view resumes after the
    // server; any other type nothing.
    void OnStatus(std::int32_t type, const std::string& text);
    // One posted new-image message (0x50A) at the view; the arguments are not used.
    void OnNewImage(std::int32_t, std::int32_t);

    // The current scan's record and its raw data file name, filled by the
    // controller client before the scan is handed to the server.
    std::vector<std::uint8_t> record = std::vector<std::uint8_t>(kRecordSize, 0);
    std::string scanText;

    std::function<void(const std::string&)> showMessage;
    std::function<void()> arrowCursor;
    std::function<void()> resumeAfterServer;
    std::function<void()> postNewImage;
};

class CTessaroNet : public QObject {
    Q_OBJECT
public:
    using HRESULT = platform::com::HRESULT;
    // A connection broke or the peer spoke out of turn.
    static constexpr HRESULT kDisconnected = static_cast<HRESULT>(0x80010108);  // RPC_E_DISCONNECTED

    // The client of the server listening at `socket`; null, with `why`,
    // when there is none there or it is not this user's.
    static std::unique_ptr<CTessaroNet> Create(const std::filesystem::path& socket, std::string& why);
    ~CTessaroNet() override;

    CTessaroNetEvent& Sink() { return sink_; }
    bool IsConnected() const { return channel_.IsOpen(); }
    const std::string& LostReason() const { return lost_; }
    // How long a reply may take (the default suits a full plate's pixels).
    void SetReplyTimeout(int ms) { replyTimeoutMs_ = ms; }

    // Method `method` with `arguments`; its out values (after the result
    // code) into `outs`. Events that come while waiting are delivered after
    // the call, on the event loop.
    HRESULT Call(std::uint16_t method, std::vector<imageserver::Value> arguments,
                 std::vector<imageserver::Value>* outs = nullptr);

    HRESULT Initialize(const std::string& company, const std::string& language, std::int32_t value);  // 1
    HRESULT SetApplicationFolder(const std::string& folder);                                        // 2
    HRESULT ViewOriginal(const std::string& rawFile, const std::string& protocol, std::int32_t columns,
                         std::int32_t rows);  // 3, then 4
    HRESULT SetProgramFolder(const std::string& folder);  // 6
    HRESULT SetStorageFolder(const std::string& folder);  // 8
    HRESULT ProcessScan(std::int16_t serverMode);          // 12, with the sink's record and scan text
    HRESULT NotifyImageStored();                           // 13
    HRESULT GetImage(std::vector<std::uint8_t>& record, std::vector<std::uint8_t>& pixels);  // 14
    HRESULT IsImageReady(std::int32_t index, bool& ready);                                    // 15
    HRESULT EndImages();                                                                      // 16

signals:
    // The connection is gone; `why` says how.
    void lost(const QString& why);

private:
    explicit CTessaroNet(imageserver::Channel channel);
    void OnReadable();
    void Deliver(const imageserver::Message& event);
    void Lose(const std::string& why);

    imageserver::Channel channel_;
    QSocketNotifier* notifier_ = nullptr;
    CTessaroNetEvent sink_;
    std::string lost_;
    int replyTimeoutMs_ = 120000;
    bool inCall_ = false;
};

}  // namespace app
