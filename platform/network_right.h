#pragma once

#include <QProcessEnvironment>

class QProcess;

namespace velmo {

// How this program hands its network right (CAP_NET_ADMIN, held as a file capability by an
// unprivileged user, or as root) to the system programs it starts to change the network: as an
// ambient capability, with nothing of its user's environment.

// Raises CAP_NET_ADMIN into the ambient set when this process holds it in its permitted set;
// does nothing otherwise. Runs in a child between fork and exec: async-signal-safe calls only.
void raiseAmbientNetworkRight() noexcept;

// The whole environment of a program given the right: the system's search path and nothing
// else (no library paths, no configuration of the libraries it loads).
QProcessEnvironment networkRightEnvironment();

// Makes `process` start its program with the right and that environment.
void giveNetworkRight(QProcess& process);

} // namespace velmo
