// The in-app promotion dialog over a plain home background.
#include "gallery.h"

#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/promos/in_app_promo_campaign_dialog.h"

#include "core/utils/async_utils.h"
#include "l10n/app_localizations.h"

#include <QPointer>

namespace velmo::gallery {

namespace {

// The texts and overlays the dialog shows on, living with the window.
class PromoFixture : public QObject {
public:
    PromoFixture(QWidget& window, const QString& language)
        : QObject(&window), m_localization(language), m_overlays(new OverlayHost(&window))
    {
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("homeBackdrop"));
        page->setAutoFillBackground(true);
        fill(window, page);
        m_overlays->raise();
    }
    // The dialog reads the texts until it goes.
    ~PromoFixture() override { delete m_overlays.data(); }
    ConnectSurfaceHost host() { return {m_overlays, {}, &m_localization}; }

private:
    LocalizationHost m_localization;
    QPointer<OverlayHost> m_overlays;
};

// The service writes a campaign in the user's language; the fixture has English and Arabic.
InAppPromoCampaign campaignIn(const QString& language, bool labelled)
{
    const bool arabic = language == QLatin1String("ar");
    InAppPromoCampaign campaign;
    campaign.id = 7;
    campaign.title = arabic ? QStringLiteral("تخفيضات الربيع: شهران مجانًا")
                            : QStringLiteral("Spring sale: 2 months free");
    campaign.body = arabic
                        ? QStringLiteral("اختر أي خطة سنوية قبل 30 أبريل وسيكون أول شهرين علينا.")
                        : QStringLiteral("Pick any yearly plan before April 30 and the first "
                                         "two months are on us.");
    if (labelled) {
        campaign.ctaLabel = arabic ? QStringLiteral("عرض الخطط") : QStringLiteral("See plans");
        campaign.ctaLabelFromService = true;
    }
    campaign.ctaUrl = QStringLiteral("https://velmo.example.test/plans");
    return campaign;
}

Entry promoDialog(const QString& name, bool labelled)
{
    return Entry{QStringLiteral("promos"), name, {420, 842}, [labelled](EntryContext& context) {
                     const QString language = context.l10n.languageCode();
                     auto* fixture = new PromoFixture(context.window, language);
                     startDetached(showInAppPromoCampaignDialog(campaignIn(language, labelled),
                                                                fixture->host()),
                                   QStringLiteral("gallery dialog"));
                 }};
}

} // namespace

std::vector<Entry> promoEntries()
{
    return {promoDialog(QStringLiteral("promo_dialog"), true),
            // Without a label from the service: "Learn more" in the user's language.
            promoDialog(QStringLiteral("promo_dialog_default_label"), false)};
}

} // namespace velmo::gallery
