#pragma once
// The byte stream under a Client: TCP or TLS in production, a fake in tests.
// Every call, in both directions, happens on the client's network thread.

#include "irc/ClientOptions.h"

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace wrenlow::irc {

class TransportHandler {
public:
    virtual ~TransportHandler() = default;
    virtual void onTransportOpen() = 0;
    virtual void onTransportData(std::string_view bytes) = 0;
    // Called once per transport; failed == false for an orderly close.
    virtual void onTransportClosed(bool failed, const std::string& reason) = 0;
    // Asked after each read: false holds the reading until resumeReading(),
    // so input the handler cannot keep up with waits in the socket.
    virtual bool readyForInput() { return true; }
};

class Transport {
public:
    virtual ~Transport() = default;
    // Connects in the background, then reports through the handler until
    // detach() is called.
    virtual void open(TransportHandler* handler) = 0;
    // Queues bytes (whole lines with CRLF) for writing, in order.
    virtual void write(std::string bytes) = 0;
    // Writes what is queued, then closes; ends with onTransportClosed(false, ...).
    virtual void close() = 0;
    // No further calls of the handler; pending operations are cancelled.
    virtual void detach() = 0;
    // Reads again after the handler held them; nothing when they were not held.
    virtual void resumeReading() {}
};

using TransportFactory =
    std::function<std::shared_ptr<Transport>(boost::asio::any_io_executor, const ClientOptions&)>;

// TCP, or TLS with SNI and verification of the chain and host name.
TransportFactory tcpTransportFactory();

}  // namespace wrenlow::irc
