#pragma once

#include "core/models/in_app_promo_campaign.h"
#include "core/services/promos/in_app_promo_ui_binder.h"
#include "ui/home/connect_surfaces.h"
#include "ui/localized_screen.h"

#include <QCoroTask>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class UrlLauncher;

namespace settings_kit {
class KitButton;
class KitText;
} // namespace settings_kit

// Where a campaign's call to action goes: web pages to the desktop's browser, anything else
// to the in-app link router.
struct InAppPromoLinkOpeners {
    // The desktop's launcher when null.
    std::shared_ptr<UrlLauncher> launcher;
    // PushDeepLinkHandler::handleFromPushData when unset.
    std::function<void(const QVariantMap& data)> openInApp;
};

// A campaign as a dialog: the mascot and the title on the brand blue, the text, the call to
// action and "Not now" on the brand yellow. The campaign's texts are shown as plain text.
class InAppPromoCampaignDialog : public QWidget, public LocalizedScreen {
public:
    static constexpr int maximumWidth = 360;

    InAppPromoCampaignDialog(InAppPromoCampaign campaign, LocalizationHost& localization,
                             QWidget* parent = nullptr);

    std::function<void()> onCallToAction;
    std::function<void()> onNotNow;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void retranslate(const AppLocalizations& l10n) override;

private:
    InAppPromoCampaign m_campaign;
    QWidget* m_header;
    settings_kit::KitButton* m_callToAction;
    settings_kit::KitButton* m_notNow;
};

// Follows the campaign's link, if any: an https page opens in the browser, a plain http page
// is logged and dropped, and anything else is routed inside the application.
void followInAppPromoLink(const InAppPromoCampaign& campaign,
                          const InAppPromoLinkOpeners& openers = {});

// True when the call to action was taken, false for "Not now", none when the dialog was
// dismissed outside or there is no root to show it on.
QCoro::Task<std::optional<bool>> showInAppPromoCampaignDialog(InAppPromoCampaign campaign,
                                                              ConnectSurfaceHost host,
                                                              InAppPromoLinkOpeners openers = {});

// The binder's surface over the root's overlays and snack bars (over `hostSource`'s when
// given).
InAppPromoSurface inAppPromoRootSurface(std::function<ConnectSurfaceHost()> hostSource = {},
                                        InAppPromoLinkOpeners openers = {});

} // namespace velmo
