/*
 * Provides the containers that group settings rows. SettingsDivider draws an indented hairline.
 * SettingsPanel paints the panel background and holds one child. SettingsGlassCard wraps a panel
 * and lays a mouse-transparent accent border over it. SettingsSection puts a caption above a panel
 * whose column lists the children with a divider between each pair. SettingsCollapsibleSection
 * adds a tappable header that flips an expanded flag and cross-fades the content. Children from a
 * Config are adopted through settings_kit::replaceView or replaceViews, and every widget refreshes
 * through apply(), which its constructor also calls.
 */
#include "ui/settings_kit/settings_sections.h"

#include "ui/settings_kit/kit_parts.h"
#include "ui/theme/premium_ui_tokens.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace velmo {

using settings_kit::CrossFade;
using settings_kit::InkSurface;
using settings_kit::KitIcon;
using settings_kit::KitText;
using T = PremiumUiTokens;

namespace {

// Draws the accent border over the card's content; clicks pass through to the content.
class AccentBorder : public QWidget {
public:
    // The overlay must not take clicks or focus, so the content beneath it stays usable.
    explicit AccentBorder(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour, 1));
        painter.setBrush(Qt::NoBrush);
        // Uses the panel's radius so the stroke follows the panel's outline.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                SettingsPanel::radius, SettingsPanel::radius);
    }
};

} // namespace

SettingsDivider::SettingsDivider(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SettingsDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // For example, width 300 and indent 60 give a 240 px line starting at x = 60. In right-to-left
    // layouts it starts at 0, so the gap is on the start side. The max covers widgets narrower
    // than the indent.
    const int length = std::max(0, width() - indent);
    painter.fillRect(QRect(rtl ? 0 : indent, 0, length, 1), whiteAt(7));
}

SettingsPanel::SettingsPanel(Config config, QWidget* parent)
    : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setSpacing(0);
    apply(std::move(config));
}

void SettingsPanel::apply(Config config)
{
    m_config = std::move(config);
    m_layout->setContentsMargins(m_config.padding);
    // Computed before replaceView updates m_child; only a newly supplied child is added to the
    // layout.
    const bool fresh = m_child != m_config.child;
    settings_kit::replaceView(m_child, m_config.child, this);
    if (fresh && m_child)
        m_layout->addWidget(m_child);
    update();
}

void SettingsPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    T::settingsPanelDecoration(this, radius).paint(painter, QRectF(rect()));
}

SettingsGlassCard::SettingsGlassCard(Config config, QWidget* parent)
    : QWidget(parent), m_panel(new SettingsPanel({}, this)), m_border(new AccentBorder(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);
    apply(std::move(config));
}

void SettingsGlassCard::apply(Config config)
{
    m_config = std::move(config);
    m_panel->apply({m_config.child, m_config.padding});
    auto* border = static_cast<AccentBorder*>(m_border);
    // Without an accent the previous colour stays, but the border is then hidden because
    // drawsHighlightBorder needs an accent.
    if (m_config.accentColor)
        border->colour = colourAt(*m_config.accentColor, 28);
    border->setVisible(drawsHighlightBorder());
    border->raise();
    border->update();
}

bool SettingsGlassCard::drawsHighlightBorder() const
{
    return m_config.highlighted && m_config.accentColor.has_value();
}

void SettingsGlassCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The border is outside the layout, so it is sized by hand to cover the whole card on every
    // resize.
    m_border->setGeometry(rect());
    m_border->raise();
}

SettingsSection::SettingsSection(Config config, QWidget* parent)
    : QWidget(parent), m_caption(new KitText), m_column(new QWidget)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* captionBox = new QWidget;
    auto* captionLayout = new QVBoxLayout(captionBox);
    settings_kit::setDirectionalMargins(captionLayout, 4, 0, 0, 6);
    captionLayout->addWidget(m_caption);
    m_caption->setObjectName(QStringLiteral("caption"));
    m_caption->setStyle(T::sectionCaption(this));
    layout->addWidget(captionBox);

    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(0);
    // The panel wrapping the column is created once; apply() changes only what the column holds.
    layout->addWidget(new SettingsPanel({m_column, {}}, this));
    apply(std::move(config));
}

void SettingsSection::apply(Config config)
{
    m_config = std::move(config);
    m_caption->setText(m_config.title);
    // Dividers are discarded and rebuilt on each apply. n children get n - 1 dividers, so three
    // children become child, divider, child, divider, child.
    for (QPointer<QWidget>& divider : m_dividers)
        settings_kit::replaceView(divider, nullptr, m_column);
    m_dividers.clear();
    settings_kit::replaceViews(m_children, m_config.children, m_column);
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        if (i > 0) {
            auto* divider = new SettingsDivider(m_column);
            m_columnLayout->addWidget(divider);
            m_dividers.emplace_back(divider);
        }
        m_columnLayout->addWidget(m_children[i]);
    }
}

SettingsCollapsibleSection::SettingsCollapsibleSection(Config config, QWidget* parent)
    : QWidget(parent), m_expanded(config.initiallyExpanded), m_header(new InkSurface(this, 6)),
      m_title(new KitText), m_chevron(new KitIcon({}, 20, T::tertiaryText)),
      m_content(new CrossFade(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header->setObjectName(QStringLiteral("collapsibleHeader"));
    auto* headerLayout = new QHBoxLayout(m_header);
    headerLayout->setContentsMargins(0, 6, 0, 6);
    headerLayout->setSpacing(0);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setStyle(TextStyle(T::textSecondary(this), 13, 600));
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_chevron->setObjectName(QStringLiteral("chevron"));
    headerLayout->addWidget(m_title, 1);
    headerLayout->addWidget(m_chevron, 0, Qt::AlignVCenter);
    m_header->setOnTap([this] { toggle(); });
    layout->addWidget(m_header);

    auto* column = new QWidget;
    m_contentLayout = new QVBoxLayout(column);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    m_content->setObjectName(QStringLiteral("collapsibleContent"));
    m_content->setChild(column);
    layout->addWidget(m_content);

    apply(std::move(config));
}

void SettingsCollapsibleSection::apply(Config config)
{
    // Compared before m_config is overwritten. Only a change to initiallyExpanded resets the
    // state, so a user's toggle survives re-applies that keep the same value.
    const bool changedStart = config.initiallyExpanded != m_config.initiallyExpanded;
    m_config = std::move(config);
    // The first apply comes from the constructor, where the state was already set.
    if (changedStart)
        m_expanded = m_config.initiallyExpanded;
    m_title->setText(m_config.title);
    QWidget* column = m_content->child();
    settings_kit::replaceViews(m_children, m_config.children, column);
    for (const QPointer<QWidget>& child : m_children)
        m_contentLayout->addWidget(child);
    // Applying a config shows the state without animation; only a tap animates.
    showState(false);
}

QWidget* SettingsCollapsibleSection::header() const
{
    return m_header;
}

void SettingsCollapsibleSection::toggle()
{
    m_expanded = !m_expanded;
    showState(true);
    // A copy: the callback may apply a new config to this section.
    if (const auto onChanged = m_config.onExpansionChanged)
        onChanged(m_expanded);
}

void SettingsCollapsibleSection::showState(bool animate)
{
    m_chevron->set(m_expanded ? UiIcon::chevronUp() : UiIcon::chevronDown(), 20,
                   T::textTertiary(this));
    m_content->setShown(m_expanded, animate);
}

} // namespace velmo
