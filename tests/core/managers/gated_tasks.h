#pragma once

#include "core/utils/async_utils.h"
#include "support/run_task.h"

#include <QCoroTask>

namespace velmo::test {

// Lets an action run until the test opens it.
class Gate {
public:
    void open() { m_opened.complete(); }
    auto wait() const { return m_opened.wait(); }

private:
    Completer<void> m_opened;
};

} // namespace velmo::test
