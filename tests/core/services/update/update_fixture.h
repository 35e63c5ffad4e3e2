#pragma once

#include "core/http/account_token_source.h"
#include "core/http/service_endpoints.h"
#include "core/services/update/desktop_update_api.h"
#include "core/services/update/desktop_update_service.h"
#include "core/services/update/update_presenter.h"
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_lookup.h"
#include "platform/json_file_preferences_store.h"
#include "support/api_stand_in.h"
#include "support/capture.h"
#include "support/fake_clock.h"
#include "support/recording_url_launcher.h"
#include "support/run_task.h"
#include "support/update_service_stand_in.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace velmo::test {

// No one is signed in: the bootstrap goes out without the account's token.
class SignedOutAccount final : public AccountTokenSource {
public:
    std::optional<QString> accountToken() const override { return std::nullopt; }
    QCoro::Task<void> initialize() override { co_return; }
};

// The root as the update service sees it: a page with English texts once `pageShown`, and a
// dialog that closes at once after `onShown` has played the user.
class RecordingUpdatePresenter final : public UpdatePresenter {
public:
    const AppLocalizations* currentLocalizations() const override
    {
        return pageShown ? l10n.get() : nullptr;
    }
    QCoro::Task<void> showUpdateDialog(UpdateDialogRequest request) override
    {
        dialogs.push_back(request);
        if (onShown)
            co_await onShown(request);
    }

    bool pageShown = true;
    std::unique_ptr<AppLocalizations> l10n = lookupAppLocalizations(QStringView(u"en"));
    std::function<QCoro::Task<void>(UpdateDialogRequest&)> onShown;
    std::vector<UpdateDialogRequest> dialogs;
};

// The update endpoints on a loopback stand-in, a real preferences file, a fake clock and a
// recording browser.
class DesktopUpdateFixture : public ::testing::Test {
protected:
    DesktopUpdateFixture()
    {
        ServiceEndpoints::setApiBaseOverride(standIn.apiBase());
        preferences = JsonFilePreferencesStore::open(folder.filePath("preferences.json"));
    }
    ~DesktopUpdateFixture() override
    {
        drainEvents();
        ServiceEndpoints::setApiBaseOverride(std::nullopt);
    }

    std::unique_ptr<DesktopUpdateService> makeService()
    {
        DesktopUpdateService::Dependencies dependencies;
        dependencies.api = &api;
        dependencies.preferences = preferences;
        dependencies.urlLauncher = launcher;
        dependencies.clock = &clock;
        dependencies.version = [this] { return version; };
        dependencies.pause = [this](std::chrono::milliseconds wait) -> QCoro::Task<void> {
            pauses.push_back(wait);
            if (onPause)
                onPause();
            co_return;
        };
        auto service = std::make_unique<DesktopUpdateService>(std::move(dependencies));
        service->setPresenter(presenter);
        return service;
    }

    DesktopUpdateService& service()
    {
        if (!m_service)
            m_service = makeService();
        return *m_service;
    }

    static StandInRelease release(const QString& version, bool mandatory = false,
                                  const QString& downloadUrl = {})
    {
        StandInRelease made;
        made.version = version;
        made.mandatory = mandatory;
        made.downloadUrl = downloadUrl;
        return made;
    }

    int checks() const { return standIn.hits("GET", UpdateServiceStandIn::checkPath()); }

    ApiStandIn standIn;
    UpdateServiceStandIn updates{standIn};
    QTemporaryDir folder;
    std::shared_ptr<JsonFilePreferencesStore> preferences;
    FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC)};
    DesktopUpdateApi api{nullptr, &clock};
    std::shared_ptr<RecordingUrlLauncher> launcher = std::make_shared<RecordingUrlLauncher>();
    std::shared_ptr<RecordingUpdatePresenter> presenter =
        std::make_shared<RecordingUpdatePresenter>();
    QString version = QStringLiteral("1.0.1+29");
    std::vector<std::chrono::milliseconds> pauses;
    std::function<void()> onPause;
    LogCapture logs;

private:
    std::unique_ptr<DesktopUpdateService> m_service;
};

} // namespace velmo::test
