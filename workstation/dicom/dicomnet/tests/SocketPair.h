#pragma once
// A connected pair of toolkit sockets over loopback (an ephemeral port on
// 127.0.0.1), for tests.

#include "ws/dicomnet/Socket.h"

#include <gtest/gtest.h>

#include <thread>

struct SocketPair {
    ws::Socket listener, client, server;

    bool Connect() {
        if (!listener.Listen("0", "127.0.0.1")) return false;
        std::thread accepter([&] {
            if (listener.Accept()) server.AttachConnectedHandle(listener.TakeConnectedHandle());
        });
        bool opened = client.Open("127.0.0.1", listener.LocalPort()) == 1;
        accepter.join();
        return opened && server.IsConnected();
    }
};
