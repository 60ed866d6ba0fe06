// The few POSIX socket operations of the loopback link. Every socket is on 127.0.0.1 only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Listens on 127.0.0.1:port (0 picks a free port). Returns the socket, or -1 with errno-style `err`.
int RixListenLoopback(uint16_t port, uint16_t& boundPort, int& err);
// Accepts one connection; -1 when the listener was shut down or failed.
int RixAccept(int listener);
// Accepts one waiting connection as a non-blocking socket; -1 with errno (EAGAIN when none waits).
int RixAcceptNonBlocking(int listener);
// Connects to 127.0.0.1:port within timeoutMs. Returns the socket, or -1 with `err` (ECONNREFUSED, ETIMEDOUT...).
int RixConnectLoopback(uint16_t port, int timeoutMs, int& err);

// Sends all bytes; a peer that takes none for the send time-out (10 s) counts as gone. False on failure.
bool RixSendAll(int fd, const uint8_t* data, size_t size);

// Sends what the socket takes without waiting: the number of bytes sent (0 when it takes none now), or -1
// when the connection has failed.
long RixSendNonBlocking(int fd, const uint8_t* data, size_t size);
// Receives what has arrived without waiting: the number of bytes, 0 when nothing has arrived, -1 when the
// peer has closed or the connection has failed.
long RixReceiveNonBlocking(int fd, uint8_t* data, size_t size);

enum class RixReadStatus { Frame, Closed, Malformed };
// Reads one frame: checks its length field, then reads the bytes after it into `frame`, which grows with the
// bytes as they arrive.
RixReadStatus RixReadFrame(int fd, std::vector<uint8_t>& frame, std::string& reason);

// Ends both directions (wakes a thread blocked in a read on it), then, for RixClose, frees the descriptor.
void RixShutdown(int fd);
void RixClose(int fd);
