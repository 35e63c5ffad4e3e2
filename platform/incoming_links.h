#pragma once

namespace velmo {

// The program's receiver of the links the desktop hands it. It starts to receive when it is
// first obtained, which the link services do when the first frame is up.
class IncomingLinks {
public:
    static IncomingLinks& instance();
    // Whether the receiver has been obtained in this process.
    static bool isReceiving();

    IncomingLinks(const IncomingLinks&) = delete;
    IncomingLinks& operator=(const IncomingLinks&) = delete;

private:
    IncomingLinks() = default;
};

} // namespace velmo
