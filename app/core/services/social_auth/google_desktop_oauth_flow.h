#pragma once

#include "core/services/social_auth/loopback_http_listener.h"
#include "platform/url_launcher.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace velmo {

struct GoogleDesktopOAuthTimings {
    // How long the browser has to come back to the loopback redirect.
    std::chrono::milliseconds callbackWait = std::chrono::seconds(300);
    LoopbackHttpListenerTimings listener;
};

// Google sign-in on the desktop: the OAuth 2.0 authorization-code flow for installed
// applications with PKCE. It listens on the loopback address for the browser's redirect,
// sends the browser to Google, takes the authorization code from the redirect, answers the
// browser with a small page and exchanges the code for the user's ID token. Each run is a
// flow of its own with its own listener, state and verifier; nothing survives it.
class GoogleDesktopOAuthFlow {
public:
    struct Settings {
        QUrl authorizationEndpoint;
        QUrl tokenEndpoint;
        QString clientId;
        // 0 takes a free port; the redirect URI names the port bound.
        quint16 port = 8400;
        // Where the install-time client file is looked for.
        QString programFolder;

        // The build's endpoints and client, port 8400 and the running program's folder.
        static Settings fromBuild();
    };

    using Timings = GoogleDesktopOAuthTimings;

    GoogleDesktopOAuthFlow(std::shared_ptr<UrlLauncher> launcher, Settings settings,
                           Timings timings = {});

    // The user's Google ID token; fails with a GoogleDesktopOAuthException, or with the
    // transport's or the decoder's error when the token endpoint cannot be reached or read.
    QCoro::Task<QString> obtainIdToken();

private:
    struct Run;

    bool openBrowser(const QUrl& url);
    QCoro::Task<QString> exchangeCode(QString secret, QString code, QString verifier,
                                      QString redirectUri) const;

    std::shared_ptr<UrlLauncher> m_launcher;
    Settings m_settings;
    Timings m_timings;
};

} // namespace velmo
