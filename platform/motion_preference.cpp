/*
 * Keeps one process-wide answer to whether the desktop wants animations and tells registered
 * listeners when it changes. instance() builds a single GnomeMotionPreference on its first call
 * and starts its load at once through a coroutine that nothing awaits. Until that read finishes,
 * or if it fails, animationsEnabled() stays true. load() runs gsettings under a three-second limit
 * and calls notifyListeners() only when the value actually flips. FixedMotionPreference shares the
 * same listener map but is set by hand.
 */
#include "platform/motion_preference.h"

#include "platform/program_run.h"

#include <QStandardPaths>

namespace velmo {

namespace {

constexpr std::chrono::milliseconds kReadLimit{3000};

// A detached read whose failure leaves the default in place.
struct DetachedRead {
    struct promise_type {
        DetachedRead get_return_object() { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        // An exception thrown inside load() is dropped here, so a failed read leaves the
        // preference as it was.
        void unhandled_exception() noexcept {}
    };
};

DetachedRead loadInBackground(GnomeMotionPreference& preference)
{
    co_await preference.load();
}

} // namespace

MotionPreference::ListenerId MotionPreference::addListener(std::function<void()> listener)
{
    const ListenerId id = m_nextId++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void MotionPreference::removeListener(ListenerId id)
{
    m_listeners.erase(id);
}

void MotionPreference::notifyListeners()
{
    // Iterates a copy so a listener may add or remove listeners while being called. The count
    // check skips any listener removed during this round. Listeners added now wait until the next
    // change.
    const auto listeners = m_listeners;
    for (const auto& [id, listener] : listeners) {
        if (m_listeners.count(id))
            listener();
    }
}

MotionPreference& MotionPreference::instance()
{
    // The object is never deleted, so the returned reference stays valid until the process ends.
    static GnomeMotionPreference* preference = [] {
        auto* made = new GnomeMotionPreference;
        loadInBackground(*made);
        return made;
    }();
    return *preference;
}

bool GnomeMotionPreference::parse(const QByteArray& gsettingsOutput)
{
    return gsettingsOutput.trimmed() != "false";
}

QCoro::Task<void> GnomeMotionPreference::load()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (program.isEmpty())
        co_return;
    QStringList arguments;
    arguments << QStringLiteral("get") << QStringLiteral("org.gnome.desktop.interface")
              << QStringLiteral("enable-animations");
    const ProgramOutput output =
        co_await runProgramForOutput(program, std::move(arguments), kReadLimit);
    // A run that exits non-zero counts as enabled, so only a successful answer of false turns
    // animations off.
    const bool enabled = output.exitCode != 0 || parse(output.standardOutput);
    if (enabled == m_enabled)
        co_return;
    m_enabled = enabled;
    notifyListeners();
}

void FixedMotionPreference::setAnimationsEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    notifyListeners();
}

} // namespace velmo
