#pragma once

#include <QString>

#include <map>
#include <variant>

namespace velmo {

// A parameter of an analytics event: a plain text, integer or flag.
using AnalyticsValue = std::variant<QString, qint64, bool>;
using AnalyticsParameters = std::map<QString, AnalyticsValue>;

// Where analytics events and breadcrumbs end up.
class AnalyticsSink {
public:
    virtual ~AnalyticsSink() = default;
    virtual void logEvent(const QString& name, const AnalyticsParameters& parameters) = 0;
    virtual void logBreadcrumb(const QString& text) = 0;
};

// This platform collects nothing: no event or breadcrumb is recorded, stored or sent.
class InertAnalyticsSink final : public AnalyticsSink {
public:
    void logEvent(const QString&, const AnalyticsParameters&) override {}
    void logBreadcrumb(const QString&) override {}
};

} // namespace velmo
