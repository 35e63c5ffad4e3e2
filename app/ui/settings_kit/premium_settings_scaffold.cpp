/*
 * Builds the settings page: an app bar holding a back button, a centred single-line title and an
 * actions strip, set above a body box, with the whole page painted in the brand blue. The
 * constructor creates the bar's children without a parent, hands them to AppBar, and then
 * reparents them into it. apply() pushes a Config into every one of these widgets: it swaps the
 * action and body views through replaceViews and replaceView, then posts a layout request so
 * AppBar::place() runs again. setTitle() reapplies a copy of the current Config with only the
 * title changed. A click on the back button reaches goBack(), which calls onBack if one is set and
 * otherwise pops the current RootNavigator.
 */
#include "ui/settings_kit/premium_settings_scaffold.h"

#include "ui/navigation/root_navigator.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/premium_ui_tokens.h"

#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace velmo {

using settings_kit::KitText;
using T = PremiumUiTokens;

namespace {

constexpr int kBackBox = 48;
constexpr int kBarIcon = 24;
constexpr int kActionsEndMargin = 4;

// The rounded back arrow, mirrored under right to left.
class BackButton : public QAbstractButton {
public:
    explicit BackButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(kBackBox, kBackBox);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (underMouse() || isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colourAt(colour, isDown() ? 14 : 8));
            painter.drawEllipse(QRectF(rect()).adjusted(4, 4, -4, -4));
        }
        UiIcon::backArrow().paint(painter, QRectF(rect()), kBarIcon, colour,
                                  layoutDirection() == Qt::RightToLeft);
    }
};

// Leading button, actions at the end, and the title centred on the whole bar as far as
// the two leave room.
class AppBar : public QWidget {
public:
    AppBar(QWidget* parent, QAbstractButton* back, KitText* title, QWidget* actions)
        : QWidget(parent), m_back(back), m_title(title), m_actions(actions)
    {
        setFixedHeight(PremiumSettingsScaffold::appBarHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QColor background;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), background); }

    void resizeEvent(QResizeEvent*) override { place(); }

    bool event(QEvent* event) override
    {
        // apply() posts LayoutRequest to the bar, and a direction change swaps which side each
        // part sits on, so both events move the children again.
        if (event->type() == QEvent::LayoutRequest ||
            event->type() == QEvent::LayoutDirectionChange)
            place();
        return QWidget::event(event);
    }

private:
    void place()
    {
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int w = width();
        const int h = height();
        // Room the back button takes at the leading side; it is 0 while the button is hidden,
        // which lets the title spread.
        const int lead = m_back->isHidden() ? 0 : kBackBox + 4;
        if (!m_back->isHidden())
            m_back->move(rtl ? w - 4 - kBackBox : 4, (h - kBackBox) / 2);
        const QSize actionsSize = m_actions->sizeHint();
        // Room the actions take at the trailing side: their hinted width plus the end margin, or 0
        // when they hint no width.
        const int trail = actionsSize.width() > 0 ? actionsSize.width() + kActionsEndMargin : 0;
        // The strip starts 4 px from the left under right to left; otherwise it ends 4 px before
        // the right edge, because w - trail = w - width - 4.
        m_actions->setGeometry(rtl ? kActionsEndMargin : w - trail, 0, actionsSize.width(), h);
        // Centred on the bar, kept clear of both sides.
        const int side = std::max(lead, trail) + 12;
        // Using the larger side on both ends keeps the title centred on the whole bar: with w =
        // 400, lead = 52 and trail = 100, side is 112, titleWidth is 176, and the title spans 112
        // to 288, centred at 200.
        const int titleWidth = std::max(0, w - 2 * side);
        // The title allows one line, so this returns that line's height, which is then centred in
        // the bar.
        const int titleHeight = m_title->heightForWidth(titleWidth);
        m_title->setGeometry(side, (h - titleHeight) / 2, titleWidth, titleHeight);
    }

    QAbstractButton* m_back;
    KitText* m_title;
    QWidget* m_actions;
};

} // namespace

PremiumSettingsScaffold::PremiumSettingsScaffold(Config config, LocalizationHost& localization,
                                                 QWidget* parent)
    : QWidget(parent), m_title(new KitText)
{
    setObjectName(QStringLiteral("settingsScaffold"));
    // Created without a parent because AppBar needs these pointers before it exists; they are
    // reparented into the bar once it is built.
    auto* back = new BackButton(nullptr);
    back->setObjectName(QStringLiteral("backButton"));
    m_back = back;
    QObject::connect(back, &QAbstractButton::clicked, this, [this] { goBack(); });
    auto* actions = new QWidget;
    actions->setObjectName(QStringLiteral("actions"));
    auto* actionsLayout = new QHBoxLayout(actions);
    actionsLayout->setContentsMargins(0, 0, 0, 0);
    actionsLayout->setSpacing(0);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setAlign(KitText::Align::centre);
    m_title->setMaxLines(1);
    m_appBar = new AppBar(this, back, m_title, actions);
    m_appBar->setObjectName(QStringLiteral("appBar"));
    back->setParent(m_appBar);
    actions->setParent(m_appBar);
    m_title->setParent(m_appBar);

    m_bodyBox = new QWidget;
    m_bodyBox->setObjectName(QStringLiteral("body"));
    m_bodyLayout = new QVBoxLayout(m_bodyBox);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_appBar);
    // The bar keeps its fixed height and the body box stretches to fill the rest.
    layout->addWidget(m_bodyBox, 1);

    bindLocalization(*this, localization);
    // Runs last because apply() reaches the bar, back button, title and body box, so all of them
    // must already exist.
    apply(std::move(config));
}

QColor PremiumSettingsScaffold::foreground() const
{
    return m_config.foregroundColor.value_or(colourAt(T::primaryText, 92));
}

void PremiumSettingsScaffold::setTitle(QString title)
{
    // The body and actions are passed on unchanged, so replaceView and replaceViews keep them
    // rather than deleting them.
    Config config = m_config;
    config.title = std::move(title);
    apply(std::move(config));
}

void PremiumSettingsScaffold::apply(Config config)
{
    m_config = std::move(config);
    // m_appBar and m_back are the AppBar and BackButton built in the constructor, so these casts
    // hold.
    auto* bar = static_cast<AppBar*>(m_appBar);
    bar->background = m_config.backgroundColor.value_or(T::brandBlue);
    static_cast<BackButton*>(m_back)->colour = foreground();
    m_back->setVisible(m_config.showBack);
    m_title->setStyle(T::scaffoldTitle(foreground()));
    m_title->setText(m_config.title);

    // The strip is found by the object name the constructor gave it.
    QWidget* actions = m_appBar->findChild<QWidget*>(QStringLiteral("actions"));
    settings_kit::replaceViews(m_actions, m_config.actions, actions);
    // replaceViews takes the surviving views out of the layout, so every action is added again
    // here in the config's order.
    for (const QPointer<QWidget>& action : m_actions)
        actions->layout()->addWidget(action);
    actions->adjustSize();

    // Checked before replaceView overwrites m_body: a body that is already there stays in the
    // layout, and only a new one is added.
    const bool fresh = m_body != m_config.body;
    settings_kit::replaceView(m_body, m_config.body, m_bodyBox);
    if (fresh && m_body)
        m_bodyLayout->addWidget(m_body);
    // The desktop window has no notches or system bars: the safe area adds no inset.
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_appBar->update();
    // Posted rather than sent, so place() runs when the event loop delivers it.
    QCoreApplication::postEvent(m_appBar, new QEvent(QEvent::LayoutRequest));
}

void PremiumSettingsScaffold::retranslate(const AppLocalizations& l10n)
{
    m_back->setToolTip(l10n.back());
    m_back->setAccessibleName(l10n.back());
}

void PremiumSettingsScaffold::paintEvent(QPaintEvent*)
{
    // Fills the page behind the body; the app bar paints its own background.
    QPainter(this).fillRect(rect(), T::brandBlue);
}

void PremiumSettingsScaffold::goBack()
{
    // A copy: the callback may close this page.
    if (const auto onBack = m_config.onBack) {
        onBack();
        return;
    }
    // With no current navigator the click does nothing.
    if (RootNavigator* navigator = RootNavigator::current())
        navigator->pop();
}

} // namespace velmo
