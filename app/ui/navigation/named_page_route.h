#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace velmo {

// A page to push: its route name and how to build it. The navigator builds the page when the
// route is pushed and owns it from then on.
struct PageRoute {
    QString name;
    std::function<QWidget*()> build;
};

inline PageRoute namedPageRoute(QString name, std::function<QWidget*()> builder)
{
    return PageRoute{std::move(name), std::move(builder)};
}

} // namespace velmo
