/*
 * Root widget that shows the brand splash, then asks the decision ladder's first gate after a
 * frame and swaps in the screen built for the answer. resolve() holds a QPointer because the gate
 * may be destroyed during the await. It also returns without building when a destination is
 * already set.
 */
#include "ui/screens/entry/native_onboarding_entry_gate.h"

#include "ui/root/repaint_frames.h"
#include "ui/screens/entry/brand_splash_loader.h"
#include "ui/screens/entry/entry_screens.h"

#include "core/utils/async_utils.h"

#include <QPointer>
#include <QVBoxLayout>

namespace velmo {

NativeOnboardingEntryGate::NativeOnboardingEntryGate(QWidget* parent)
    : QWidget(parent), m_splash(new BrandSplashLoader)
{
    setObjectName(QStringLiteral("nativeOnboardingEntryGate"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_splash);
    // The decision runs after a frame and detached, so the constructor returns at once and the
    // splash is in place first.
    afterFrame(this, [this] { startDetached(resolve(), QStringLiteral("start gate")); });
}

QCoro::Task<void> NativeOnboardingEntryGate::resolve()
{
    QPointer<NativeOnboardingEntryGate> self(this);
    const EntryDestination decided = co_await EntryScreens::decisions().firstGate();
    if (!self || m_destination)
        co_return;
    // The new view takes the splash's slot in the layout, and the layout parents it to the gate.
    m_destination = EntryScreens::current().build(decided);
    // The layout hands back the splash's item, which is ours to delete.
    delete layout()->replaceWidget(m_splash, m_destination);
    delete m_splash;
    m_splash = nullptr;
}

} // namespace velmo
