/*
 * Listens on a loopback port that the system picks and carries bytes between each client and the
 * target port. One thread accepts clients, opens a matching connection to the target and gives the
 * pair to a pump thread of its own. Requests pass at once; only the way back is delayed. The
 * threads share one atomic stop flag and poll for 50 ms at a time, so that the destructor can set
 * the flag and join them.
 */
#pragma once
// A TCP relay on loopback that holds every answer of the peer behind it for
// a fixed time before passing it on: archives that answer at known,
// different speeds, for searches that must show answers in their order.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

class DelayRelay {
public:
    DelayRelay(int targetPort, std::chrono::milliseconds delay) : target_(targetPort), delay_(delay) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        // The port was left at 0 for bind, so the number the system chose has to be read back here
        // before Port() can report it.
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        accepter_ = std::thread([this] { Accept(); });
    }
    ~DelayRelay() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        // The accepting thread is joined first because it appends to pumps_; once it has ended,
        // the vector can be walked without a lock.
        accepter_.join();
        for (auto& t : pumps_) t.join();
        ::close(listener_);
    }
    int Port() const { return port_; }

private:
    void Accept() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(target_));
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            pumps_.emplace_back([this, client, server] { Pump(client, server); });
        }
    }
    void Pump(int client, int server) {
        char buffer[65536];
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        while (!stop_) {
            if (::poll(fds, 2, 50) <= 0) continue;
            if (fds[0].revents) {
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                // A close (0) and an error (below 0) both end the pump, and with it both
                // directions of this connection.
                if (n <= 0 || ::send(server, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
            }
            if (fds[1].revents) {
                ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                // The wait is per read: an answer that arrives in two reads is held twice, and
                // this connection's requests wait meanwhile.
                std::this_thread::sleep_for(delay_);
                if (::send(client, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
            }
        }
        ::close(client);
        ::close(server);
    }

    int target_;
    std::chrono::milliseconds delay_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread accepter_;
    std::vector<std::thread> pumps_;
};
