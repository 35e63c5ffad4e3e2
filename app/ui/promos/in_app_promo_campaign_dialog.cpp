/*
 * Builds the in-app promo dialog and the functions that show it and follow its link. The dialog is
 * one rounded card: a blue header holding the framed picture and the campaign title, over a yellow
 * footer holding the body text and two buttons, with both colours painted by the dialog itself.
 * showInAppPromoCampaignDialog hands a new dialog to the host's overlays and resumes with the
 * value the overlay closed with: true from the call to action, false from "not now", and nullopt
 * otherwise. The call to action closes the dialog first and only then follows the campaign link.
 * inAppPromoRootSurface wraps these steps as callbacks that look up the host again on each call.
 */
#include "ui/promos/in_app_promo_campaign_dialog.h"

#include "core/utils/logging/app_logger.h"
#include "l10n/app_localizations.h"
#include "platform/desktop_url_launcher.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/notifications/push_deep_link_handler.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/widgets/svg_picture.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace velmo {

using T = PremiumUiTokens;
using settings_kit::KitButton;
using settings_kit::KitText;

namespace {

// Radius of the clip path in paintEvent, so both fills and the children's corners are cut to it.
constexpr double kCornerRadius = 24;
// Frame side 128 with a 4 rim leaves the picture 128 - 2 * 4 = 120 pixels square.
constexpr int kPictureFrame = 128;
constexpr int kPictureRim = 4;
const QColor kDarkInk = T::onYellowText;

// A kit button whose label and look the dialog sets.
class PromoButton : public KitButton {
public:
    // Only the object name is set here; the label, action and look arrive through configure from
    // the dialog's retranslate.
    PromoButton(const QString& name, QWidget* parent) : KitButton(parent) { setObjectName(name); }
    void configure(const QString& label, std::function<void()> onPressed, const Look& look)
    {
        setUp(label, {}, std::move(onPressed), look);
    }
};

// The picture in its rounded yellow frame with a white rim.
class PictureFrame : public QWidget {
public:
    explicit PictureFrame(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("promoPicture"));
        setFixedSize(kPictureFrame, kPictureFrame);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(kPictureRim, kPictureRim, kPictureRim, kPictureRim);
        layout->addWidget(new SvgPicture(QStringLiteral(":/assets/promos/mascot_gift.svg"),
                                         kPictureFrame - 2 * kPictureRim, this),
                          0, Qt::AlignCenter);
    }

protected:
    // The white rounded rect fills the whole frame, and the yellow one is inset by the rim with
    // radius 28 - 4 = 24, so the white shows as an even 4-pixel ring whose corners stay
    // concentric.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(rect()), 28, 28);
        painter.setBrush(T::yellowAccent);
        painter.drawRoundedRect(
            QRectF(rect()).adjusted(kPictureRim, kPictureRim, -kPictureRim, -kPictureRim),
            28 - kPictureRim, 28 - kPictureRim);
    }
};

KitText* centredText(QWidget* parent, const QString& name, const TextStyle& style)
{
    auto* label = new KitText(parent);
    label->setObjectName(name);
    label->setStyle(style);
    label->setAlign(KitText::Align::centre);
    // The service writes campaigns in any script.
    label->setOwnTextDirection(true);
    return label;
}

KitButton::Look callToActionLook()
{
    KitButton::Look look;
    look.fill = kDarkInk;
    look.foreground = Qt::white;
    look.radius = 24;
    look.labelSize = 16;
    look.verticalPadding = 14;
    return look;
}

KitButton::Look notNowLook()
{
    KitButton::Look look;
    look.fill = Qt::transparent;
    look.foreground = colourAt(kDarkInk, 75);
    look.verticalPadding = 8;
    return look;
}

// The comparison is case-sensitive; followInAppPromoLink lowercases the scheme before calling
// this.
bool isWebScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

InAppPromoCampaignDialog::InAppPromoCampaignDialog(InAppPromoCampaign campaign,
                                                   LocalizationHost& localization, QWidget* parent)
    : QWidget(parent), m_campaign(std::move(campaign))
{
    setObjectName(QStringLiteral("inAppPromoDialog"));
    // Translucent so the pixels outside the rounded clip in paintEvent stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setMaximumWidth(maximumWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("promoHeader"));
    auto* header = new QVBoxLayout(m_header);
    header->setContentsMargins(24, 28, 24, 24);
    header->setSpacing(18);
    header->addWidget(new PictureFrame(m_header), 0, Qt::AlignHCenter);
    auto* title = centredText(m_header, QStringLiteral("title"), TextStyle(Qt::white, 24, 900));
    title->setText(m_campaign.title);
    header->addWidget(title);

    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("promoFooter"));
    auto* lower = new QVBoxLayout(footer);
    lower->setContentsMargins(24, 22, 24, 10);
    lower->setSpacing(10);
    auto* body = centredText(footer, QStringLiteral("body"), TextStyle(kDarkInk, 15, 500, 0, 1.4));
    body->setText(m_campaign.body);
    lower->addWidget(body);
    lower->addSpacing(8);
    m_callToAction = new PromoButton(QStringLiteral("callToAction"), footer);
    m_notNow = new PromoButton(QStringLiteral("notNow"), footer);
    lower->addWidget(m_callToAction);
    lower->addWidget(m_notNow);

    layout->addWidget(m_header);
    layout->addWidget(footer);
    // The two buttons get their labels and actions only in retranslate, which runs through this
    // localization binding.
    bindLocalization(*this, localization);
}

void InAppPromoCampaignDialog::retranslate(const AppLocalizations& l10n)
{
    // A label supplied by the service wins over the localized "Learn more" in every language.
    const QString label = m_campaign.ctaLabelFromService ? m_campaign.ctaLabel : l10n.learnMore();
    // The cast holds because the constructor created both buttons as PromoButton.
    static_cast<PromoButton*>(m_callToAction)
        ->configure(
            label,
            [this] {
                // The callback is read at tap time, so one assigned after construction, as
                // showInAppPromoCampaignDialog does, still takes effect; with none set the tap
                // does nothing.
                if (onCallToAction)
                    onCallToAction();
            },
            callToActionLook());
    static_cast<PromoButton*>(m_notNow)->configure(
        l10n.notNow(),
        [this] {
            if (onNotNow)
                onNotNow();
        },
        notNowLook());
}

QSize InAppPromoCampaignDialog::sizeHint() const
{
    // The hint is always the maximum width, with a height that grows with the wrapped title and
    // body at that width.
    const int width = maximumWidth;
    return {width, layout()->heightForWidth(width)};
}

void InAppPromoCampaignDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    painter.setClipPath(card);
    // bottom() is inclusive, so a header at y 0 with height 300 has bottom 299 and the yellow fill
    // starts at row 300.
    const int split = m_header->geometry().bottom() + 1;
    painter.fillRect(QRect(0, 0, width(), split), T::brandBlue);
    painter.fillRect(QRect(0, split, width(), height() - split), T::yellowAccent);
}

void followInAppPromoLink(const InAppPromoCampaign& campaign, const InAppPromoLinkOpeners& openers)
{
    // A campaign without an action link makes the call to action a no-op.
    const std::optional<QString> link = campaign.actionLink();
    if (!link)
        return;
    const QUrl url(*link);
    const QString scheme = url.scheme().toLower();
    // An invalid URL or any scheme other than http and https skips this branch and is treated as
    // an in-app deep link below.
    if (url.isValid() && isWebScheme(scheme)) {
        // Only an encrypted page leaves the application; a plain one could be altered on the
        // way.
        if (scheme != QLatin1String("https")) {
            AppLogger::warning(
                QStringLiteral("In-app promo link not opened: only https pages open (campaign=%1)")
                    .arg(campaign.campaignId()),
                QStringLiteral("promo"));
            return;
        }
        if (!url.userInfo().isEmpty()) {
            AppLogger::warning(QStringLiteral("In-app promo link not opened: a link with user "
                                              "information never opens (campaign=%1)")
                                   .arg(campaign.campaignId()),
                               QStringLiteral("promo"));
            return;
        }
        // Without a launcher in the openers, a desktop launcher is made for this one call.
        const std::shared_ptr<UrlLauncher> launcher =
            openers.launcher ? openers.launcher : std::make_shared<DesktopUrlLauncher>();
        launchServiceUrl(*launcher, url, UrlLaunchMode::externalApplication);
        return;
    }
    // The map has the same shape as push data, so the deep-link handler can take it when no in-app
    // opener is given.
    const QVariantMap data{{QStringLiteral("campaign_id"), campaign.campaignId()},
                           {QStringLiteral("deep_link"), *link},
                           {QStringLiteral("type"), QStringLiteral("promotional")}};
    if (openers.openInApp)
        openers.openInApp(data);
    else
        PushDeepLinkHandler::handleFromPushData(data);
}

QCoro::Task<std::optional<bool>> showInAppPromoCampaignDialog(InAppPromoCampaign campaign,
                                                              ConnectSurfaceHost host,
                                                              InAppPromoLinkOpeners openers)
{
    // Nothing is built when the host is not mounted.
    if (!host.isMounted())
        co_return std::nullopt;
    auto* dialog = new InAppPromoCampaignDialog(campaign, *host.localization);
    const QPointer<OverlayHost> overlays = host.overlays;
    // Both pointers are guarded so a tap after the dialog or the overlay host is gone skips the
    // close.
    const QPointer<InAppPromoCampaignDialog> shown(dialog);
    dialog->onCallToAction = [overlays, shown, campaign, openers] {
        // Copies: closing may resume the caller, which may end what holds this function.
        const InAppPromoCampaign followed = campaign;
        const InAppPromoLinkOpeners target = openers;
        // The dialog closes before the link is followed, so the promo is gone by the time another
        // screen opens.
        if (overlays && shown)
            overlays->close(shown, true);
        followInAppPromoLink(followed, target);
    };
    dialog->onNotNow = [overlays, shown] {
        if (overlays && shown)
            overlays->close(shown, false);
    };
    OverlayOptions options;
    options.barrierDismissible = true;
    options.route = QStringLiteral("in_app_promo");
    const QVariant closed = co_await overlays->open(dialog, options);
    // Only a bool counts as an answer; any other close value, including an empty QVariant, resumes
    // with nullopt.
    if (closed.metaType() != QMetaType::fromType<bool>())
        co_return std::nullopt;
    co_return closed.toBool();
}

InAppPromoSurface inAppPromoRootSurface(std::function<ConnectSurfaceHost()> hostSource,
                                        InAppPromoLinkOpeners openers)
{
    // The host is resolved again on each call rather than captured once, so the surface follows
    // whatever hostSource returns at that moment; without a source it uses the root host.
    const auto host = [hostSource] {
        return hostSource ? hostSource() : ConnectSurfaceHost::root();
    };
    InAppPromoSurface surface;
    surface.isMounted = [host] { return host().isMounted(); };
    surface.clearSnackBars = [host] {
        // With no snack host present, the callback does nothing.
        if (const QPointer<SnackHost> snacks = host().snacks) {
            snacks->clearSnackBars();
            snacks->hideCurrentSnackBar();
        }
    };
    surface.showDialog = [host, openers](InAppPromoCampaign campaign) {
        // Each call starts a new coroutine with its own copy of the openers.
        return showInAppPromoCampaignDialog(std::move(campaign), host(), openers);
    };
    return surface;
}

} // namespace velmo
