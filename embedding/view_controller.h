#pragma once

#include "embedding/app_project.h"

#include <QLibrary>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <memory>

namespace velmo {

class Engine;
class OwnedResourceTracker;

// Starts the application in a view of the given size: loads the application library, finds
// its entry, creates the engine and the view, and runs the entry with the project's arguments.
// When any of that fails, engine() and view() are null and startError() says why. Releasing the
// controller shuts the engine down and destroys the view.
class ViewController final : public QObject {
    Q_OBJECT

public:
    ViewController(QSize size, const AppProject& project, OwnedResourceTracker* tracker);
    ~ViewController() override;

    Engine* engine() const { return m_engine.get(); }
    QWidget* view() const { return m_view; }
    const QString& startError() const { return m_startError; }

    // Draws the view once from the event loop, shown or not, and then reports the frame to
    // the engine.
    void forceRedraw();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start(QSize size, const AppProject& project, OwnedResourceTracker* tracker);
    void drawFrame();

    QLibrary m_library;
    QPointer<QWidget> m_view;
    std::unique_ptr<Engine> m_engine;
    QString m_startError;
    bool m_framePending = false;
};

} // namespace velmo
