/*
 * Builds the Help & FAQ page: a header with a mascot and lede, two panels of expandable question
 * tiles with a caption between them, and a support card whose button pushes the support inbox.
 * FaqExpansionTile is a tappable header over a hidden answer box and flips its own state. The
 * constructor makes every tile empty through panel(), one per entry of the static item tables.
 * retranslate then fills each tile by calling that entry's pair of getters on the current
 * localization, so the tiles and the tables must keep the same order and count.
 */
#include "ui/settings_kit/kit_parts.h"
#include "ui/screens/settings/faq_screen.h"

#include "ui/navigation/named_page_route.h"
#include "ui/navigation/root_navigator.h"
#include "ui/screens/support/support_tickets_screen.h"
#include "ui/settings_kit/premium_settings_scaffold.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/settings_kit/settings_sections.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/widgets/clear_scroll_area.h"
#include "ui/widgets/svg_picture.h"

#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velmo {

using settings_kit::column;

using settings_kit::KitIcon;
using settings_kit::KitText;
using T = PremiumUiTokens;
using L = AppLocalizations;

namespace {

// The one-pixel line between two questions.
class FaqDivider : public QWidget {
public:
    FaqDivider()
    {
        setObjectName(QStringLiteral("faqDivider"));
        // A fixed one-pixel height keeps the line this thin however the column stretches its
        // children.
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Translucent white at alpha 20 of 255 across the full rectangle, so the line is faint and
        // takes its tone from whatever lies behind it.
        QPainter(this).fillRect(rect(), QColor(255, 255, 255, 20));
    }
};

// Builds a resource path from the bare name; for example "calm" gives
// ":/assets/onboarding/mascot/calm.svg".
QString mascot(const char* name)
{
    return QStringLiteral(":/assets/onboarding/mascot/") + QString::fromLatin1(name) +
           QStringLiteral(".svg");
}

} // namespace

// The header is an ink surface with radius 12 that holds the question and a chevron, and the
// answer sits in its own padded box below it. Both texts stay empty until setTexts is called.
FaqExpansionTile::FaqExpansionTile(QWidget* parent)
    : QWidget(parent), m_header(new settings_kit::InkSurface(nullptr, 12)), m_question(new KitText),
      m_chevron(new KitIcon(UiIcon::chevronDown(), 20, T::textSecondary(this))),
      m_answer(new KitText)
{
    setObjectName(QStringLiteral("faqTile"));
    m_question->setStyle(TextStyle(T::textPrimary(this), 14, 600));
    m_answer->setObjectName(QStringLiteral("answer"));
    m_answer->setStyle(TextStyle(T::textSecondary(this), 13));
    m_answer->setAlign(KitText::Align::start);
    m_header->setObjectName(QStringLiteral("question"));
    m_header->setCursor(Qt::PointingHandCursor);
    // The whole header is the tap target, not only the chevron, and each tap flips the tile.
    m_header->setOnTap([this] { toggle(); });
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    // Stretch 1 gives the question all spare width to wrap in, which keeps the chevron at the
    // trailing edge.
    row->addWidget(m_question, 1);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    auto* layout = column(this, 0);
    layout->addWidget(m_header);
    auto* answerBox = new QWidget;
    // The answer box has no top margin because the header's 12-pixel bottom padding already
    // separates question and answer.
    column(answerBox, 0, QMargins(14, 0, 14, 14))->addWidget(m_answer);
    layout->addWidget(answerBox);
    // Hidden at first to match m_expanded starting false and the down chevron.
    answerBox->setVisible(false);
}

void FaqExpansionTile::setTexts(const QString& question, const QString& answer)
{
    m_question->setText(question);
    m_answer->setText(answer);
}

void FaqExpansionTile::toggle()
{
    m_expanded = !m_expanded;
    // The answer's parent is the padded box built in the constructor. Hiding the box rather than
    // the text also drops its margins, so a closed tile is only as tall as its header.
    m_answer->parentWidget()->setVisible(m_expanded);
    // The icon is swapped rather than rotated: up means open, down means closed.
    m_chevron->set(m_expanded ? UiIcon::chevronUp() : UiIcon::chevronDown(), 20,
                   T::textSecondary(this));
}

const std::vector<FaqScreen::Item>& FaqScreen::generalItems()
{
    // Built once on first call and shared by every screen. The order here is the display order,
    // and the getters run only at retranslate, so the texts follow the current language.
    static const std::vector<Item> items{
        {&L::faqQ1, &L::faqA1}, {&L::faqQ3, &L::faqA3}, {&L::faqQ5, &L::faqA5},
        {&L::faqQ6, &L::faqA6}, {&L::faqQ7, &L::faqA7}, {&L::faqQ8, &L::faqA8},
    };
    return items;
}

const std::vector<FaqScreen::Item>& FaqScreen::settingsItems()
{
    static const std::vector<Item> items{
        {&L::faqKillSwitchQ, &L::faqKillSwitchA},
        {&L::faqProtectSwitchesQ, &L::faqProtectSwitchesA},
        {&L::faqAdGuardDnsQ, &L::faqAdGuardDnsA},
        {&L::faqVpnStatusQ, &L::faqVpnStatusA},
        {&L::faqBatteryQ, &L::faqBatteryA},
        {&L::faqPrivacyDataQ, &L::faqPrivacyDataA},
        {&L::faqVpnProfilesQ, &L::faqVpnProfilesA},
        {&L::faqPerformanceQ, &L::faqPerformanceA},
    };
    return items;
}

FaqScreen::FaqScreen(LocalizationHost& localization, std::function<QWidget*()> buildSupport,
                     QWidget* parent)
    : QWidget(parent), m_buildSupport(std::move(buildSupport))
{
    setObjectName(QStringLiteral("faqScreen"));
    // With no builder given, the support route gets a tickets screen for the same localization
    // host. The lambda holds that host by reference, so the host must outlive this screen.
    if (!m_buildSupport)
        m_buildSupport = [&localization] { return new SupportTicketsScreen(localization); };

    m_headerTitle = new KitText;
    m_headerTitle->setStyle(TextStyle(T::textPrimary(this), 18, 700));
    m_lede = new KitText;
    m_lede->setStyle(TextStyle(T::textSecondary(this), 13));
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(14);
    headerRow->addWidget(new SvgPicture(mascot("calm"), 64), 0, Qt::AlignVCenter);
    auto* headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(4);
    headerTexts->addWidget(m_headerTitle);
    headerTexts->addWidget(m_lede);
    headerRow->addLayout(headerTexts, 1);

    m_settingsCaption = new KitText;
    m_settingsCaption->setObjectName(QStringLiteral("faqSettingsSection"));
    m_settingsCaption->setStyle(T::sectionCaption(this));

    m_stillStuck = new KitText;
    m_stillStuck->setStyle(TextStyle(T::textPrimary(this), 14, 600));
    // Made with an empty config; retranslate supplies its label, icon and tap action.
    m_contact = new SettingsPrimaryButton({});
    m_contact->setObjectName(QStringLiteral("faqContactSupport"));
    auto* support = new QWidget;
    auto* supportColumn = column(support, 14);
    auto* supportRow = new QHBoxLayout;
    supportRow->setSpacing(12);
    supportRow->addWidget(new SvgPicture(mascot("wink"), 48), 0, Qt::AlignVCenter);
    supportRow->addWidget(m_stillStuck, 1);
    supportColumn->addLayout(supportRow);
    supportColumn->addWidget(m_contact);

    auto* content = new QWidget;
    auto* list = column(content, 16, QMargins(24, 8, 24, 24));
    list->addWidget(new SettingsPanel({header, QMargins(16, 16, 16, 16)}));
    // panel appends to m_general and m_generalDividers as it builds them, and retranslate later
    // indexes m_general by item position.
    list->addWidget(panel(generalItems(), m_general, m_generalDividers));
    auto* captionBox = new QWidget;
    auto* captionLayout = column(captionBox, 0);
    // Margins are given by reading direction rather than as fixed left and right sides.
    settings_kit::setDirectionalMargins(captionLayout, 4, 4, 0, 0);
    captionLayout->addWidget(m_settingsCaption);
    list->addWidget(captionBox);
    list->addWidget(panel(settingsItems(), m_settings, m_settingsDividers));
    list->addWidget(new SettingsPanel({support, QMargins(16, 16, 16, 16)}));
    // The stretch keeps the panels at the top when the content is shorter than the scroll area.
    list->addStretch(1);

    m_scaffold = new PremiumSettingsScaffold({.body = clearScrollArea(content), .showBack = true},
                                             localization);
    column(this, 0)->addWidget(m_scaffold);
    // Every widget that retranslate touches exists before the screen is bound to the localization
    // host.
    bindLocalization(*this, localization);
}

// Stacks one empty tile per item and puts a divider before every tile but the first, so n items
// give n tiles and n−1 dividers; the 6 general items give 6 tiles and 5 dividers. Both vectors are
// appended to, so they must start empty for tile i to belong to item i.
QWidget* FaqScreen::panel(const std::vector<Item>& items, std::vector<FaqExpansionTile*>& tiles,
                          std::vector<QWidget*>& dividers)
{
    auto* inner = new QWidget;
    auto* layout = column(inner, 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            auto* divider = new FaqDivider;
            layout->addWidget(divider);
            dividers.push_back(divider);
        }
        auto* tile = new FaqExpansionTile;
        layout->addWidget(tile);
        tiles.push_back(tile);
    }
    return new SettingsPanel({inner, QMargins(0, 4, 0, 4)});
}

void FaqScreen::openSupport()
{
    RootNavigator* navigator = RootNavigator::current();
    // Without a current root navigator nothing is pushed.
    if (!navigator)
        return;
    // The page is registered under the tickets screen's route name even when a custom builder
    // supplies the page.
    navigator->push(
        namedPageRoute(QString::fromLatin1(SupportTicketsScreen::route), m_buildSupport));
}

void FaqScreen::retranslate(const AppLocalizations& l10n)
{
    m_scaffold->setTitle(l10n.faqTitle());
    m_headerTitle->setText(l10n.faqTitle());
    m_lede->setText(l10n.faqLede());
    m_settingsCaption->setText(l10n.faqSettingsSection());
    m_stillStuck->setText(l10n.faqStillStuck());
    // The label, the icon and the tap action are applied together on every language change.
    m_contact->apply({l10n.faqContactSupport(),
                      UiIcon(QStringLiteral(":/assets/icons/support_agent.svg")),
                      [this] { openSupport(); }});
    // Item i's question and answer go to tile i. This holds because panel made exactly one tile
    // per item, in the same order.
    const auto fill = [&l10n](const std::vector<Item>& items,
                              const std::vector<FaqExpansionTile*>& tiles) {
        for (std::size_t i = 0; i < items.size(); ++i)
            tiles[i]->setTexts((l10n.*items[i].question)(), (l10n.*items[i].answer)());
    };
    fill(generalItems(), m_general);
    fill(settingsItems(), m_settings);
}

} // namespace velmo
