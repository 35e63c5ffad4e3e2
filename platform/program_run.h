#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

namespace velmo {

// Runs a system program from its argument vector, never through a shell, and gives its exit
// code: -1 when it could not start, crashed, or ran past `limit` (it is then killed).
QCoro::Task<int> runProgram(QString program, QStringList arguments,
                            std::chrono::milliseconds limit);

} // namespace velmo
