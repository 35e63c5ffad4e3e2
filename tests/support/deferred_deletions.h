#pragma once

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

namespace velmo::test {

// Deletes what a test scheduled with deleteLater() once the test has ended: the event loop
// that would have done it no longer runs, and the objects would outlive the run as leaks.
class DeferredDeletions : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace velmo::test
