#pragma once

#include "core/providers/localization_host.h"

class QWidget;

namespace velmo {

// The text side of a screen, dialog or sheet. A widget class derives from it beside its Qt
// base and, at the end of its constructor, binds itself to the application's host. From
// then on `retranslate` sets every text from the table in force, at once and again within
// each change of language, and the widget with its children lays out in the direction of
// the language. The binding ends with the widget; the host outlives every screen.
class LocalizedScreen {
public:
    LocalizedScreen(const LocalizedScreen&) = delete;
    LocalizedScreen& operator=(const LocalizedScreen&) = delete;
    virtual ~LocalizedScreen();

    // The table in force. Reading it before binding is a programming error (StateError).
    const AppLocalizations& l10n() const;

protected:
    LocalizedScreen() = default;

    // `screen` is this object's own widget.
    void bindLocalization(QWidget& screen, LocalizationHost& host);

    // Sets every text the screen shows from `l10n`.
    virtual void retranslate(const AppLocalizations& l10n) = 0;

private:
    void apply(const AppLocalizations& l10n);
    void unbind();

    QWidget* m_screen = nullptr;
    LocalizationHost* m_host = nullptr;
    LocalizationHost::ListenerId m_listener = 0;
};

} // namespace velmo
