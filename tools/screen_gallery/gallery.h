#pragma once

#include <QSize>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace velmo {

class AppLocalizations;
struct AccountScreenServices;
class LocalizationHost;
class SettingsScreen;
class SocialAuthTokenSource;

namespace gallery {

// What an entry builds its screen from: the language's texts and the window it sits in (the
// content area under the frame's caption, for a framed entry).
struct EntryContext {
    const AppLocalizations& l10n;
    QWidget& window;
    // Set by an entry whose state comes after timers or queued work: the picture is taken
    // once it holds.
    std::function<bool()> ready;
};

// How a picture holds its content.
enum class Framing {
    // As the program shows a screen: inside its own window frame, under the 32-pixel caption.
    window,
    // The content alone: a control, a board of parts, or content that brings its own frame.
    none,
};

// One screen or control in a named state, built from fixtures only.
struct Entry {
    QString area;
    QString name;
    // The whole picture, the frame included.
    QSize size{420, 842};
    // Builds the content into the window (already themed and in the language's direction);
    // framed, the window is the frame's content area.
    std::function<void(EntryContext&)> build;
    Framing framing = Framing::window;
};

// One host per language for the whole run: the pages' controls stay bound to it until the
// window is gone.
LocalizationHost& hostFor(EntryContext& context);

// A Google sign-in source that is never pressed in the gallery.
SocialAuthTokenSource& idleSource();

// The sign-in screens' services over fixture answers that never reach a network.
AccountScreenServices signInServices();

// Makes the start's destinations the real screens for as long as the window lives: sign-in,
// the story and the assembled home screen; the picture waits for the home when it shows.
void useRealDestinations(EntryContext& context);

// The real settings screen over the hub's fixture services, signed in as the account's owner,
// filling the window; the picture waits for its loads.
SettingsScreen* ownerSettingsScreen(EntryContext& context);

// Makes `content` fill the window.
void fill(QWidget& window, QWidget* content);

// Every registered entry; each UI area appends its own list here.
std::vector<Entry> allEntries();

std::vector<Entry> foundationEntries();
std::vector<Entry> shellEntries();
std::vector<Entry> settingsKitEntries();
std::vector<Entry> entryEntries();
std::vector<Entry> homeVisualEntries();
std::vector<Entry> authEntries();
std::vector<Entry> widgetsEntries();
std::vector<Entry> connectEntries();
std::vector<Entry> signInEntries();
std::vector<Entry> pickersEntries();
std::vector<Entry> homePartsEntries();
std::vector<Entry> assembledEntries();
std::vector<Entry> onboardingEntries();
std::vector<Entry> vpnStatusEntries();
std::vector<Entry> profileSheetsEntries();
std::vector<Entry> supportEntries();
std::vector<Entry> payoutsEntries();
std::vector<Entry> referralsEntries();
std::vector<Entry> profilesEntries();
std::vector<Entry> supportInboxEntries();
std::vector<Entry> logsEntries();
std::vector<Entry> promoEntries();
std::vector<Entry> settingsHubEntries();
std::vector<Entry> signOutEntries();
std::vector<Entry> noticesEntries();

} // namespace gallery
} // namespace velmo
