/*
 * A sink that the analytics service writes into, so that a test can read every event and
 * breadcrumb in the order they arrived. Installing it replaces the service's sink.
 */
#pragma once

#include "core/services/analytics/analytics_service.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace velmo::test {

// Collects what the analytics service hands to its sink while installed.
class RecordingAnalyticsSink : public AnalyticsSink {
public:
    struct Event {
        QString name;
        AnalyticsParameters parameters;
    };

    // Only the returned pointer lets the test read what was recorded.
    static std::shared_ptr<RecordingAnalyticsSink> install()
    {
        auto sink = std::make_shared<RecordingAnalyticsSink>();
        AnalyticsService::setSink(sink);
        return sink;
    }

    void logEvent(const QString& name, const AnalyticsParameters& parameters) override
    {
        events.push_back({name, parameters});
    }
    void logBreadcrumb(const QString& text) override { breadcrumbs << text; }

    // Valid only after at least one event has arrived.
    const Event& last() const { return events.back(); }

    std::vector<Event> events;
    QStringList breadcrumbs;
};

} // namespace velmo::test
