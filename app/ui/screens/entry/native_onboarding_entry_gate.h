#pragma once

#include <QCoroTask>
#include <QWidget>

namespace velmo {

// The root's home: shows the brand splash until it has decided, after the first frame,
// between the story onboarding, the privacy step alone and the second gate. It decides once.
class NativeOnboardingEntryGate : public QWidget {
public:
    explicit NativeOnboardingEntryGate(QWidget* parent = nullptr);

    // Null while the splash shows.
    QWidget* destination() const { return m_destination; }

private:
    QCoro::Task<void> resolve();

    QWidget* m_splash;
    QWidget* m_destination = nullptr;
};

} // namespace velmo
