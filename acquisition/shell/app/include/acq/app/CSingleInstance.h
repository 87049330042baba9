#pragma once
// One Tessaro per user session. The first instance holds a lock file and
// listens on a local socket, both named "TessaroApp-088FA840-B10D-11D3-
// BC36-006067709674" in the user's runtime folder. A second start finds the
// lock held, asks the first over the socket to show its window (the probe
// "UWM_ARE_YOU_ME", answered within 200 ms) and ends without a window.
// The socket is private to the user (mode 0600) and a peer of another user
// is not answered. A lock left by a crashed instance is taken over.

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace app {

inline constexpr char kInstanceName[] = "TessaroApp-088FA840-B10D-11D3-BC36-006067709674";
inline constexpr char kProbe[] = "UWM_ARE_YOU_ME";
inline constexpr int kProbeTimeoutMs = 200;

class CSingleInstance : public QObject {
    Q_OBJECT
public:
    // `runtimeFolder` empty: the user's runtime folder (XDG_RUNTIME_DIR).
    explicit CSingleInstance(QString runtimeFolder = {}, QObject* parent = nullptr);
    ~CSingleInstance() override;

    // True when this process is the first instance: it holds the lock and
    // answers probes from now on.
    bool Claim();
    // From a second instance: asks the first to show its window. True when
    // it answered within the time-out.
    bool ActivateFirst(int timeoutMs = kProbeTimeoutMs);

signals:
    // A second start asked this instance to show its window.
    void activationRequested();

private:
    void OnConnection();
    QString Path(const char* suffix) const;

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace app
