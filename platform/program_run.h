#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

namespace velmo {

// Runs a system program from its argument vector, never through a shell, and gives its exit
// code: -1 when it could not start, crashed, or ran past `limit` (it is then killed).
QCoro::Task<int> runProgram(QString program, QStringList arguments,
                            std::chrono::milliseconds limit);

struct ProgramOutput {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// The same, keeping what the program wrote; the exit code follows the same rules.
QCoro::Task<ProgramOutput> runProgramForOutput(QString program, QStringList arguments,
                                               std::chrono::milliseconds limit);

// The same for a system program that changes the network: it gets this program's network right
// and the fixed environment of network_right.h. A program that is not a trusted program of root
// (trusted_program.h) is not run: -1, and for the output the reason on its error channel.
QCoro::Task<int> runProgramWithNetworkRight(QString program, QStringList arguments,
                                            std::chrono::milliseconds limit);
QCoro::Task<ProgramOutput> runProgramWithNetworkRightForOutput(QString program,
                                                               QStringList arguments,
                                                               std::chrono::milliseconds limit);

} // namespace velmo
