#pragma once

#include "core/services/entry/entry_fixture.h"
#include "ui/frame/desktop_layout.h"
#include "ui/navigation/root_navigator.h"
#include "ui/screens/entry/app_entry_gate.h"
#include "ui/screens/entry/entry_screens.h"
#include "ui/theme/app_themes.h"
#include "ui/ui_motion.h"

#include "core/providers/localization_host.h"

#include <QImage>
#include <QVBoxLayout>

#include <memory>

namespace velmo::test {

// Screens under test: an offscreen 420 by 842 window in English or Arabic with the one theme,
// the root navigator made current (inside the program's frame on request), animations off,
// the fake clock and the stand-in service behind the start gates. Every process-wide slot the
// gates use is reset afterwards.
class WidgetFixture : public EntryFixture {
protected:
    WidgetFixture()
        : localization(std::make_unique<LocalizationHost>(QStringLiteral("en"))),
          navigator(new RootNavigator)
    {
        UiMotion::setAnimationsEnabled(false);
        window.resize(420, 842);
        AppThemes::theme().applyTo(window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
        navigator->makeCurrent();
        EntryScreens::useDecisions(&ladder);
    }

    ~WidgetFixture() override
    {
        EntryScreens::reset();
        AppEntryRouter::resetForTests();
        UiMotion::setAnimationsEnabled(true);
    }

    void useLanguage(const QString& code)
    {
        localization->setLanguage(code);
        window.setLayoutDirection(localization->l10n().layoutDirection());
        if (frame)
            navigator->setLayoutDirection(window.layoutDirection());
    }

    // Puts the screens inside the program's own frame, under its caption, as the real window
    // shows them. The frame stays left to right; the screens keep the language's direction.
    void useFrame()
    {
        window.layout()->removeWidget(navigator);
        frame = new DesktopLayout(navigator, {});
        window.layout()->addWidget(frame);
        navigator->setLayoutDirection(window.layoutDirection());
    }

    // The window as it would be painted now.
    QImage picture()
    {
        window.show();
        return window.grab().toImage();
    }

    std::unique_ptr<LocalizationHost> localization;
    QWidget window;
    RootNavigator* navigator;
    // Set by useFrame.
    DesktopLayout* frame = nullptr;
};

} // namespace velmo::test
