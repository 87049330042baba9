/*
 * Runs a real FTP server in a separate process for tests that need one. Building an FtpServer
 * writes the Python script and the served folder, makes the key and certificate and picks a port;
 * Start then launches the script and waits for the port. The port stays the same across restarts,
 * so Host() keeps its value when a test switches between TLS and plain FTP.
 */
#pragma once
// pyftpdlib (Debian's python3-pyftpdlib, so /usr/bin/python3) on 127.0.0.1
// with explicit TLS and a certificate made here, serving a private folder
// to the user "reader" (list and read rights only).

#include "dicom_peers/PeerProcess.h"
#include "testing/TempFolder.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace ftp_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr const char* kPassword = "S3cret-pw";

// Start must pass the arguments in the order read here: folder, port, certificate, key, "1" or "0"
// for TLS, password. With "1" both the control and the data connection must use TLS; with "0" the
// plain handler serves and the certificate goes unused.
inline constexpr const char* kServer = R"(import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer
root, port, cert, key, tls = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5] == "1"
config_logging(level=logging.DEBUG)
authorizer = DummyAuthorizer()
authorizer.add_user("reader", sys.argv[6], root, perm="elr")
handler = TLS_FTPHandler if tls else FTPHandler
if tls:
    handler.certfile, handler.keyfile = cert, key
    handler.tls_control_required = handler.tls_data_required = True
    # pyftpdlib 1.5.7 drops a data connection while its TLS handshake is
    # under way (fixed upstream in pyftpdlib #612): stay readable meanwhile.
    class DataHandler(TLS_DTPHandler):
        def readable(self):
            return self._ssl_accepting or super().readable()
    handler.dtp_handler = DataHandler
handler.authorizer = authorizer
FTPServer(("127.0.0.1", port), handler).serve_forever()
)";

class FtpServer {
public:
    explicit FtpServer(const testing_support::TempFolder& temp) : temp_(temp) {
        std::ofstream(temp / "server.py") << kServer;
        fs::create_directories(temp / "root");
        auto made = dicom_peers::RunTool(
            {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
             "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
             (temp / "key.pem").string(), "-out", (temp / "cert.pem").string()});
        // A failed openssl run does not throw here; it makes Start return false.
        ready_ = made.status == 0;
        port_ = dicom_peers::FreeLoopbackPort();
    }
    bool Start(bool tls = true) {
        // The old process has to go first because the new one binds the same port.
        process_.Stop();
        return ready_ &&
               process_.Start({"/usr/bin/python3", (temp_ / "server.py").string(), (temp_ / "root").string(),
                               std::to_string(port_), (temp_ / "cert.pem").string(),
                               (temp_ / "key.pem").string(), tls ? "1" : "0", kPassword},
                              temp_ / ("server" + std::to_string(++starts_) + ".log")) &&
               dicom_peers::WaitForPort(port_, 10s);
    }
    void Stop() { process_.Stop(); }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    fs::path Root() const { return temp_ / "root"; }
    std::string Cert() const { return (temp_ / "cert.pem").string(); }
    std::string Log() const { return process_.Log(); }

private:
    // Held by reference, so the folder must outlive this object.
    const testing_support::TempFolder& temp_;
    dicom_peers::PeerProcess process_;
    bool ready_ = false;
    int port_ = 0;
    // Gives each launch its own log: server1.log, then server2.log.
    int starts_ = 0;
};

}  // namespace ftp_test
