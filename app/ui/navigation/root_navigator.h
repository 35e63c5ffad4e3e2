#pragma once

#include "ui/navigation/named_page_route.h"

#include <QHash>
#include <QStackedWidget>
#include <QStringList>

#include <optional>

namespace velmo {

// The application's one page stack, reachable from code without a widget of its own through
// `current()`. Each page carries the name of the route that built it; the bottom page is the
// home and is never popped.
class RootNavigator : public QStackedWidget {
public:
    explicit RootNavigator(QWidget* parent = nullptr);

    // The navigator of the live root, or null before the root is built and after it is gone.
    static RootNavigator* current();
    void makeCurrent();

    // Routes reachable by name alone ("home", "main", ...).
    void setNamedRoute(const QString& name, std::function<QWidget*()> builder);

    // Replaces the whole stack with the home page.
    void setHome(PageRoute route);
    // Replaces the bottom page only; the pages above it stay.
    void replaceHome(PageRoute route);
    void push(PageRoute route);
    // Replaces the top page; on the home alone it replaces the home.
    void replace(PageRoute route);
    // Unknown names push nothing and return false.
    bool pushNamed(const QString& name);
    bool replaceNamed(const QString& name);
    // False when only the home is left.
    bool pop();
    // Pops until the top page carries `name`; pops nothing when no page does.
    bool popUntil(const QString& name);

    QString currentRouteName() const;
    // Bottom first.
    QStringList routeNames() const;
    // The top page that carries `name`, or null.
    QWidget* page(const QString& name) const;

private:
    std::optional<PageRoute> namedRoute(const QString& name) const;
    QWidget* build(const PageRoute& route);
    void removePage(QWidget* page);

    QHash<QString, std::function<QWidget*()>> m_namedRoutes;
};

} // namespace velmo
