// The shell's root: its first frame under the cover, and the empty home after the fade. The
// root draws the window's frame itself.
#include "gallery.h"

#include "ui/root/splash_transition_guard.h"
#include "ui/root/velmo_vpn_app.h"

#include "core/services/cache/app_cache_service.h"
#include "core/services/cache/app_cache_user_prefs.h"
#include "core/services/locale/locale_provider.h"
#include "l10n/app_localizations.h"
#include "platform/json_file_preferences_store.h"

#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace velmo::gallery {

namespace {

using namespace std::chrono_literals;

// Preferences in a folder of their own, and the root, which goes first.
class RootFixture : public QObject {
public:
    // Members are destroyed in reverse order: m_root goes first, then m_appCache, which the locale
    // provider refers to, and the temporary folder last. Reordering the members would leave the
    // root using a destroyed cache.
    RootFixture(QWidget& window, const QString& language) : QObject(&window)
    {
        CacheEnvironment environment;
        // The cache and the preferences file both live in the temporary folder, so an entry reads
        // or writes nothing outside it.
        environment.cacheRoot = m_folder.filePath(QStringLiteral("cache"));
        const auto store =
            JsonFilePreferencesStore::open(m_folder.filePath(QStringLiteral("preferences.json")));
        // Every call hands back the same opened store.
        environment.preferences = [store] { return store; };
        m_appCache = std::make_unique<AppCacheUserPrefs>(environment, AppCacheTimings{});
        m_appCache->initialize(AppCacheService::cacheConfig(), QStringLiteral("app_cache"));

        RootDependencies dependencies;
        // The provider holds a reference to *m_appCache and reports only the gallery's language.
        dependencies.context.makeLocaleProvider = [this, language] {
            return std::make_unique<LocaleProvider>(*m_appCache,
                                                    [language] { return QStringList{language}; });
        };
        // Short splash timings, so the fade ends soon after the root is created.
        dependencies.splash = {.hold = 10ms, .fade = 40ms};
        m_root = createRoot(&window, std::move(dependencies));
    }

    VelmoVPNApp& root() { return *m_root; }

private:
    QTemporaryDir m_folder;
    std::unique_ptr<AppCacheUserPrefs> m_appCache;
    std::unique_ptr<VelmoVPNApp> m_root;
};

} // namespace

std::vector<Entry> shellEntries()
{
    return {
        Entry{QStringLiteral("root"),
              QStringLiteral("first_frame"),
              {420, 842},
              [](EntryContext& context) {
                  // No ready is set, so the picture is taken as soon as the root exists, while the
                  // cover is still up.
                  new RootFixture(context.window, context.l10n.languageCode());
              },
              Framing::none},
        Entry{QStringLiteral("root"),
              QStringLiteral("after_fade"),
              {420, 842},
              [](EntryContext& context) {
                  auto* fixture = new RootFixture(context.window, context.l10n.languageCode());
                  // Ready only when the cover's opacity is exactly 0.0, which requires the fade to
                  // finish on that value.
                  context.ready = [fixture] {
                      return fixture->root().splash()->coverOpacity() == 0.0;
                  };
              },
              Framing::none},
    };
}

} // namespace velmo::gallery
