/*
 * Keeps the page stack as a QStackedWidget whose index 0 is the home and whose last index is the
 * top, and tags each built page with its route name in a dynamic property so that name lookups
 * read it back from the widgets themselves. Every page comes from build, which falls back to an
 * empty widget. Every removal goes through removePage, which hides the page and defers its
 * deletion. Named routes are stored builders that become PageRoute values only when pushed or
 * replaced.
 */
#include "ui/navigation/root_navigator.h"

#include "ui/navigation/live_widget.h"

#include "core/state/frame_scheduler.h"

namespace velmo {

namespace {

// This dynamic property holds a page's route name; routeNameOf, and through it routeNames, page
// and popUntil, read it back.
const char* const kRouteName = "velmoRouteName";

QString routeNameOf(const QWidget* page)
{
    // A null page, as on an empty stack, yields an empty name, so currentRouteName of an empty
    // stack is empty.
    return page ? page->property(kRouteName).toString() : QString();
}

} // namespace

RootNavigator::RootNavigator(QWidget* parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("rootNavigator"));
}

RootNavigator* RootNavigator::current()
{
    return LiveWidget<RootNavigator>::get();
}

void RootNavigator::makeCurrent()
{
    LiveWidget<RootNavigator>::set(this);
}

void RootNavigator::setNamedRoute(const QString& name, std::function<QWidget*()> builder)
{
    m_namedRoutes.insert(name, std::move(builder));
}

void RootNavigator::setHome(PageRoute route)
{
    // The new home is built before the old pages go, and pages are removed top first down to index
    // 0.
    QWidget* home = build(route);
    while (count() > 0)
        removePage(widget(count() - 1));
    addWidget(home);
    setCurrentWidget(home);
}

void RootNavigator::replaceHome(PageRoute route)
{
    if (count() == 0) {
        setHome(std::move(route));
        return;
    }
    QWidget* old = widget(0);
    QWidget* home = build(route);
    // Inserting at 0 moves the old home to index 1. When the old home was on show, the new home is
    // made current before the old one is removed.
    insertWidget(0, home);
    if (currentWidget() == old)
        setCurrentWidget(home);
    removePage(old);
}

void RootNavigator::push(PageRoute route)
{
    QWidget* page = build(route);
    addWidget(page);
    setCurrentWidget(page);
}

void RootNavigator::replace(PageRoute route)
{
    QWidget* page = build(route);
    // This is read before addWidget, because afterwards the last index is the new page. With only
    // the home on the stack, top is the home, so the new page ends as the sole page at index 0.
    QWidget* top = count() > 0 ? widget(count() - 1) : nullptr;
    addWidget(page);
    setCurrentWidget(page);
    if (top)
        removePage(top);
}

bool RootNavigator::pushNamed(const QString& name)
{
    auto route = namedRoute(name);
    if (route)
        push(std::move(*route));
    return route.has_value();
}

bool RootNavigator::replaceNamed(const QString& name)
{
    auto route = namedRoute(name);
    if (route)
        replace(std::move(*route));
    return route.has_value();
}

std::optional<PageRoute> RootNavigator::namedRoute(const QString& name) const
{
    const auto builder = m_namedRoutes.constFind(name);
    if (builder == m_namedRoutes.constEnd())
        return std::nullopt;
    return namedPageRoute(name, *builder);
}

bool RootNavigator::pop()
{
    // Index 0 is the home, so a stack of one page, or none, is left alone.
    if (count() <= 1)
        return false;
    QWidget* top = widget(count() - 1);
    // The page below is shown first, so the removed top is never the current page.
    setCurrentIndex(count() - 2);
    removePage(top);
    return true;
}

bool RootNavigator::popUntil(const QString& name)
{
    if (!page(name))
        return false;
    // The loop ends at the current page carrying the name or when pop refuses at the home. For
    // example, with [home, a, b, c] and name "a", it pops c and b.
    while (currentRouteName() != name && pop()) {
    }
    return true;
}

QString RootNavigator::currentRouteName() const
{
    return routeNameOf(currentWidget());
}

QStringList RootNavigator::routeNames() const
{
    QStringList names;
    for (int i = 0; i < count(); ++i)
        names << routeNameOf(widget(i));
    return names;
}

QWidget* RootNavigator::page(const QString& name) const
{
    for (int i = count() - 1; i >= 0; --i) {
        if (routeNameOf(widget(i)) == name)
            return widget(i);
    }
    return nullptr;
}

QWidget* RootNavigator::build(const PageRoute& route)
{
    // Building a page is a rebuild, so it is one frame.
    FrameScope frame;
    // A route without a builder, or whose builder returns null, gets an empty placeholder widget,
    // so the route name still has a page to sit on.
    QWidget* page = route.build ? route.build() : nullptr;
    if (!page)
        page = new QWidget;
    page->setProperty(kRouteName, route.name);
    return page;
}

void RootNavigator::removePage(QWidget* page)
{
    // deleteLater defers destruction to the event loop, so code still running in the page during
    // this call does not meet a destroyed widget.
    removeWidget(page);
    page->hide();
    page->deleteLater();
}

} // namespace velmo
