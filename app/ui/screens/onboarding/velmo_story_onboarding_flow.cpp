#include "ui/screens/onboarding/velmo_story_onboarding_flow.h"

#include "ui/navigation/named_page_route.h"
#include "ui/navigation/root_navigator.h"
#include "ui/root/repaint_frames.h"
#include "ui/screens/app_entry_gate.h"
#include "ui/screens/auth/auth_buttons.h"
#include "ui/screens/auth/velmo_story_colors.h"
#include "ui/screens/auth/velmo_story_valley_clipper.h"
#include "ui/screens/entry_screens.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/widgets/clear_scroll_area.h"

#include "core/constants/app_constants.h"
#include "core/services/analytics_service.h"
#include "core/utils/logging/app_logger.h"
#include "core/services/entry/entry_routing.h"
#include "core/services/privacy_consent_store.h"
#include "core/utils/async_utils.h"
#include "core/utils/uncaught_errors.h"
#include "l10n/app_localizations.h"
#include "platform/desktop_url_launcher.h"
#include "platform/url_launcher.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmo {

using C = VelmoStoryColors;
using settings_kit::KitText;

namespace onboarding_kit {

namespace {

constexpr int kPillHeight = 7;
constexpr int kPillGap = 8;
constexpr int kWidePill = 22;

QFont buttonFont(bool underlined)
{
    QFont font = TextStyle(C::ink, underlined ? 14 : 15, 600).font();
    font.setUnderline(underlined);
    return font;
}

} // namespace

PillDotProgress::PillDotProgress(Config config, QWidget* parent) : QWidget(parent), m_config(config)
{
    setObjectName(QStringLiteral("pillDotProgress"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize PillDotProgress::sizeHint() const
{
    const int count = std::max(m_config.count, 0);
    const int width = count == 0 ? 0 : (count - 1) * (kPillHeight + kPillGap) + kWidePill;
    return {width, kPillHeight};
}

void PillDotProgress::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    double x = (width() - sizeHint().width()) / 2.0;
    for (int slot = 0; slot < m_config.count; ++slot) {
        const int index = rtl ? m_config.count - 1 - slot : slot;
        const bool active = index == m_config.current;
        const double pillWidth = active ? kWidePill : kPillHeight;
        painter.setBrush(active ? m_config.activeColor : colourAt(C::ink, 22));
        painter.drawRoundedRect(QRectF(x, 0, pillWidth, kPillHeight), kPillHeight / 2.0,
                                kPillHeight / 2.0);
        x += pillWidth + kPillGap;
    }
}

TextLinkButton::TextLinkButton(bool underlined, QWidget* parent)
    : QAbstractButton(parent), m_underlined(underlined)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QSize TextLinkButton::sizeHint() const
{
    const QFontMetricsF metrics(buttonFont(m_underlined));
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 16, 36};
}

void TextLinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(buttonFont(m_underlined));
    painter.setPen(isEnabled() ? (isDown() ? C::ink80 : C::ink) : colourAt(C::ink, 38));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

PrivacySwitch::PrivacySwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PrivacySwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(0, 2, 46, 24);
    painter.setBrush(isChecked() ? colourAt(PremiumUiTokens::amber, 85) : colourAt(C::ink, 12));
    painter.drawRoundedRect(track, 12, 12);
    // The thumb sits at the end of the reading direction when on.
    const bool atEnd = isChecked() != (layoutDirection() == Qt::RightToLeft);
    const double diameter = isChecked() ? 20 : 16;
    const double centreX = atEnd ? track.right() - 12 : track.left() + 12;
    painter.setBrush(isChecked() ? C::ink : colourAt(C::ink, 55));
    painter.drawEllipse(QPointF(centreX, track.center().y()), diameter / 2, diameter / 2);
}

PrivacyChoiceTile::PrivacyChoiceTile(QWidget* parent)
    : QWidget(parent), m_title(new KitText(this)), m_subtitle(new KitText(this)),
      m_switch(new PrivacySwitch(this))
{
    m_title->setStyle(TextStyle(C::ink, 15, 700));
    m_subtitle->setStyle(TextStyle(C::ink80, 12));
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addLayout(texts, 1);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    // The owner decides the value: a click only reports the wish.
    QObject::connect(m_switch, &QAbstractButton::clicked, this, [this] {
        m_switch->setChecked(m_config.value);
        if (m_config.enabled && m_config.onChanged)
            m_config.onChanged(!m_config.value);
    });
}

void PrivacyChoiceTile::apply(Config config)
{
    m_config = std::move(config);
    m_title->setText(m_config.title);
    m_subtitle->setText(m_config.subtitle);
    m_switch->setChecked(m_config.value);
    m_switch->setEnabled(m_config.enabled);
    m_switch->setAccessibleName(m_config.title);
}

void PrivacyChoiceTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    painter.fillPath(box, whiteAt(45));
    painter.setPen(QPen(colourAt(C::ink, 14), 1));
    painter.drawPath(box);
}

} // namespace onboarding_kit

namespace {

using namespace onboarding_kit;

const QColor kProgressAmber = PremiumUiTokens::amber;
constexpr double kValleyDepth = 36;
constexpr double kLargestMascot = 220;
// A thin ink handle without a track: the default bar would cut into the yellow panel.
const QString kSlimScrollBar = QStringLiteral(
    "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
    "QScrollBar::handle:vertical { background: rgba(10, 10, 10, 70); border-radius: 3px;"
    " min-height: 24px; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");

// The blue upper panel, its lower edge rising to a crest over the yellow, with the calm
// mascot in the middle.
class MascotPanel : public QWidget {
public:
    explicit MascotPanel(QWidget* parent)
        : QWidget(parent), m_clipper(kValleyDepth),
          m_mascot(QStringLiteral(":/assets/onboarding/mascot/calm.svg"), this)
    {
        setObjectName(QStringLiteral("privacyMascotPanel"));
    }

    QRectF mascotRect() const
    {
        const QRectF room = QRectF(rect()).adjusted(24, 8, -24, -56);
        const double side = std::min({room.width(), room.height(), kLargestMascot});
        if (side <= 0)
            return {};
        return QRectF(room.center().x() - side / 2, room.center().y() - side / 2, side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(m_clipper.clip(QSizeF(size())), C::blue);
        const QRectF target = mascotRect();
        if (!target.isEmpty())
            m_mascot.render(&painter, target);
    }

private:
    VelmoStoryValleyClipper m_clipper;
    QSvgRenderer m_mascot;
};

QVBoxLayout* bareColumn(QWidget* owner, int spacing)
{
    auto* column = new QVBoxLayout(owner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

void launchWithFallback(UrlLauncher& launcher, const QUrl& url)
{
    for (const UrlLaunchMode mode :
         {UrlLaunchMode::externalApplication, UrlLaunchMode::platformDefault}) {
        try {
            if (launcher.launch(url, mode))
                return;
        } catch (...) {
            AppLogger::warning(QStringLiteral("Opening the privacy policy failed: %1")
                                   .arg(describeException(std::current_exception())),
                               QStringLiteral("onboarding"));
        }
    }
}

} // namespace

VelmoStoryOnboardingFlow::VelmoStoryOnboardingFlow(bool privacyOnly, LocalizationHost& localization,
                                                   OnboardingServices services, QWidget* parent)
    : QWidget(parent), m_privacyOnly(privacyOnly),
      m_consent(services.consent ? *services.consent : PrivacyConsentStore::instance()),
      m_urlLauncher(services.urlLauncher ? std::move(services.urlLauncher)
                                         : std::make_shared<DesktopUrlLauncher>()),
      m_mascotPanel(new MascotPanel(this)), m_lowerPanel(new QWidget(this)),
      m_headline(new KitText), m_subline(new KitText), m_analyticsTile(new PrivacyChoiceTile),
      m_fileLogsTile(new PrivacyChoiceTile), m_policyLink(new TextLinkButton(true)),
      m_primary(new AuthPrimaryCtaButton({})), m_customize(new TextLinkButton(false)),
      m_reject(new TextLinkButton(false))
{
    setObjectName(privacyOnly ? QStringLiteral("privacyConsentStep")
                              : QStringLiteral("storyOnboardingFlow"));
    m_headline->setObjectName(QStringLiteral("privacyHeadline"));
    m_subline->setObjectName(QStringLiteral("privacySubline"));
    m_analyticsTile->setObjectName(QStringLiteral("privacyAnalyticsTile"));
    m_fileLogsTile->setObjectName(QStringLiteral("privacyFileLogsTile"));
    m_policyLink->setObjectName(QStringLiteral("privacyPolicyLink"));
    m_primary->setObjectName(QStringLiteral("privacyPrimaryButton"));
    m_customize->setObjectName(QStringLiteral("privacyCustomizeButton"));
    m_reject->setObjectName(QStringLiteral("privacyRejectButton"));
    m_headline->setAlign(KitText::Align::start);

    m_lowerPanel->setObjectName(QStringLiteral("privacyLowerPanel"));
    m_lowerLayout = bareColumn(m_lowerPanel, 0);
    m_lowerLayout->setContentsMargins(28, 6, 28, 28);
    m_lowerLayout->addWidget(
        new PillDotProgress({.count = 8, .current = 1, .activeColor = kProgressAmber}));
    m_lowerLayout->addSpacing(48);
    m_lowerLayout->addWidget(m_headline);
    m_lowerLayout->addSpacing(10);

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("privacyBody"));
    auto* bodyColumn = bareColumn(body, 12);
    bodyColumn->addWidget(m_subline);
    bodyColumn->addWidget(m_analyticsTile);
    bodyColumn->addWidget(m_fileLogsTile);
    bodyColumn->addWidget(m_policyLink, 0, Qt::AlignLeading);
    bodyColumn->addStretch();
    // The yellow shows through.
    QScrollArea* scroll = clearScrollArea(body);
    scroll->setObjectName(QStringLiteral("privacyBodyScroll"));
    scroll->verticalScrollBar()->setStyleSheet(kSlimScrollBar);
    m_lowerLayout->addWidget(scroll, 1);

    m_lowerLayout->addSpacing(22);
    m_lowerLayout->addWidget(m_primary);
    auto* textButtons = new QHBoxLayout;
    textButtons->setContentsMargins(0, 0, 0, 0);
    textButtons->setSpacing(24);
    textButtons->addStretch();
    textButtons->addWidget(m_customize);
    textButtons->addWidget(m_reject);
    textButtons->addStretch();
    m_lowerLayout->addLayout(textButtons);

    m_page = bareColumn(this, 0);
    m_page->addWidget(m_mascotPanel, 3);
    m_page->addWidget(m_lowerPanel, 2);

    QObject::connect(m_policyLink, &QAbstractButton::clicked, this, [this] {
        if (!m_busy)
            openPrivacyPolicy();
    });
    QObject::connect(m_customize, &QAbstractButton::clicked, this, [this] {
        if (!m_busy)
            toggleCustomPrivacy();
    });
    QObject::connect(m_reject, &QAbstractButton::clicked, this, [this] { rejectPrivacy(); });

    bindLocalization(*this, localization);
    afterFrame(this, [this] { startDetached(start(), QStringLiteral("onboarding start")); });
}

QUrl VelmoStoryOnboardingFlow::privacyPolicyUri()
{
    static const QUrl uri(AppConstants::webBase() + QStringLiteral("/privacy-policy"));
    return uri;
}

QCoro::Task<void> VelmoStoryOnboardingFlow::start()
{
    // The story's beats come later: a notice answered before means the flow has nothing left
    // to show and goes on to sign-in at once.
    if (!m_privacyOnly && m_consent.hasShownNotice()) {
        leaveForSignIn();
        co_return;
    }
    const QString step = QStringLiteral("privacy");
    co_await AnalyticsService::velmoOnboardingStep(step, 1);
}

void VelmoStoryOnboardingFlow::acceptPrivacy()
{
    if (m_customPrivacy) {
        saveCustomPrivacy();
        return;
    }
    startDetached(runPrivacyAction([&consent = m_consent] { return consent.acceptAll(); }),
                  QStringLiteral("privacy accept"));
}

void VelmoStoryOnboardingFlow::saveCustomPrivacy()
{
    startDetached(runPrivacyAction([&consent = m_consent, analytics = m_allowAnalytics,
                                    fileLogs = m_allowFileLogs] {
                      return consent.saveCustom(analytics, fileLogs);
                  }),
                  QStringLiteral("privacy choices"));
}

void VelmoStoryOnboardingFlow::rejectPrivacy()
{
    startDetached(runPrivacyAction([&consent = m_consent] { return consent.rejectOptional(); }),
                  QStringLiteral("privacy reject"));
}

QCoro::Task<void>
VelmoStoryOnboardingFlow::runPrivacyAction(std::function<QCoro::Task<void>()> store)
{
    if (m_busy)
        co_return;
    QPointer<VelmoStoryOnboardingFlow> self(this);
    m_busy = true;
    render();
    std::exception_ptr failure;
    try {
        co_await store();
        if (self)
            co_await finishAfterPrivacy();
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before a failure travels on, so the user can try again.
    if (self) {
        m_busy = false;
        render();
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> VelmoStoryOnboardingFlow::finishAfterPrivacy()
{
    if (!m_privacyOnly) {
        leaveForSignIn();
        co_return;
    }
    QPointer<VelmoStoryOnboardingFlow> self(this);
    co_await VelmoOnboardingStore::markCompleted();
    if (!self)
        co_return;
    if (RootNavigator* navigator = RootNavigator::current())
        navigator->replace(namedPageRoute(QStringLiteral("home"), [] { return new AppEntryGate; }));
}

void VelmoStoryOnboardingFlow::leaveForSignIn()
{
    // Not marked completed: the story is still to be seen. The second gate would lead a
    // signed-out user back here, so sign-in takes the page, as at the end of the story.
    if (RootNavigator* navigator = RootNavigator::current())
        navigator->replace(namedPageRoute(QStringLiteral("auth_login"),
                                          [] { return EntryScreens::current().signIn(); }));
}

void VelmoStoryOnboardingFlow::toggleCustomPrivacy()
{
    m_customPrivacy = !m_customPrivacy;
    if (m_customPrivacy) {
        m_allowAnalytics = true;
        m_allowFileLogs = true;
    }
    render();
}

void VelmoStoryOnboardingFlow::openPrivacyPolicy()
{
    launchWithFallback(*m_urlLauncher, privacyPolicyUri());
}

void VelmoStoryOnboardingFlow::retranslate(const AppLocalizations&)
{
    render();
}

void VelmoStoryOnboardingFlow::render()
{
    const AppLocalizations& texts = l10n();
    const bool custom = m_customPrivacy;
    m_page->setStretch(0, custom ? 2 : 3);
    m_page->setStretch(1, custom ? 3 : 2);
    // The gap below the dots.
    if (QSpacerItem* gap = m_lowerLayout->itemAt(1)->spacerItem())
        gap->changeSize(0, custom ? 20 : 48, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_lowerLayout->invalidate();

    m_headline->setText(texts.velmoOnboardingPrivacyHeadline());
    m_headline->setStyle(TextStyle(C::ink, custom ? 24 : 28, 800, -0.2, 1.28));
    m_subline->setText(custom ? texts.customizePrivacySubtitle()
                              : texts.velmoOnboardingPrivacySubline());
    m_subline->setStyle(TextStyle(C::ink80, custom ? 14 : 15, 500, 0, 1.35));

    m_analyticsTile->setVisible(custom);
    m_fileLogsTile->setVisible(custom);
    QPointer<VelmoStoryOnboardingFlow> self(this);
    // Each switch shows one choice of the flow and sets it.
    const auto choice = [&](bool VelmoStoryOnboardingFlow::*flag, const QString& title,
                            const QString& subtitle) {
        return PrivacyChoiceTile::Config{.value = this->*flag,
                                         .title = title,
                                         .subtitle = subtitle,
                                         .enabled = !m_busy,
                                         .onChanged = [self, flag](bool value) {
                                             if (!self)
                                                 return;
                                             self.data()->*flag = value;
                                             self->render();
                                         }};
    };
    m_analyticsTile->apply(choice(&VelmoStoryOnboardingFlow::m_allowAnalytics,
                                  texts.settingsAnalyticsTelemetry(),
                                  texts.allowAnalyticsSubtitle()));
    m_fileLogsTile->apply(choice(&VelmoStoryOnboardingFlow::m_allowFileLogs, texts.allowLocalLogs(),
                                 texts.allowLocalLogsSubtitle()));

    m_policyLink->setText(texts.privacyPolicy());
    m_policyLink->setEnabled(!m_busy);
    // The primary button stays enabled while busy; the actions ignore the taps.
    m_primary->apply({.label = custom ? texts.saveChoices() : texts.accept(),
                      .onPressed = [this] { acceptPrivacy(); }});
    m_customize->setText(custom ? texts.back() : texts.customize());
    m_customize->setEnabled(!m_busy);
    m_reject->setText(texts.reject());
    m_reject->setEnabled(!m_busy);
    for (QWidget* button : {static_cast<QWidget*>(m_policyLink), static_cast<QWidget*>(m_customize),
                            static_cast<QWidget*>(m_reject)})
        button->updateGeometry();
    update();
}

void VelmoStoryOnboardingFlow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), C::yellow);
}

} // namespace velmo
