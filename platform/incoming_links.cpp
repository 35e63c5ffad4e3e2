/*
 * Keeps one process-wide receiver and an atomic flag that turns true the first time instance()
 * hands it out.
 */
#include "platform/incoming_links.h"

#include <atomic>

namespace velmo {

namespace {
std::atomic<bool> g_receiving{false};
}

IncomingLinks& IncomingLinks::instance()
{
    static IncomingLinks links;
    g_receiving.store(true);
    return links;
}

bool IncomingLinks::isReceiving()
{
    return g_receiving.load();
}

} // namespace velmo
