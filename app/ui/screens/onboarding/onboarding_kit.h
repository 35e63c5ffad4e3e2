#pragma once

#include "ui/screens/auth/auth_buttons.h"
#include "ui/screens/auth/velmo_story_valley_clipper.h"

#include <QAbstractButton>
#include <QColor>
#include <QScrollArea>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QGraphicsOpacityEffect;
class QSvgRenderer;

namespace velmo {

struct TextStyle;

namespace settings_kit {
class KitText;
} // namespace settings_kit

// The small parts of the story onboarding's steps.
namespace onboarding_kit {

// A row of pills: the current one wide in the active colour, the others small dots of ink.
// A change of the current pill or its colour slides over 220 ms.
class PillDotProgress : public QWidget {
public:
    struct Config {
        int count = 8;
        int current = 0;
        QColor activeColor{};
    };

    explicit PillDotProgress(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Config m_from;
    Config m_config;
    double m_progress = 1;
    QVariantAnimation m_change;
};

// A text button in ink; underlined, it reads as a link.
class TextLinkButton : public QAbstractButton {
public:
    explicit TextLinkButton(bool underlined, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_underlined;
};

// The switch of a privacy choice: ink thumb on an amber track when on.
class PrivacySwitch : public QAbstractButton {
public:
    explicit PrivacySwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {46, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A rounded white box with a title, a subtitle and a switch. Not enabled, the switch does not
// react.
class PrivacyChoiceTile : public QWidget {
public:
    struct Config {
        bool value = true;
        QString title{};
        QString subtitle{};
        bool enabled = true;
        std::function<void(bool value)> onChanged{};
    };

    explicit PrivacyChoiceTile(QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }
    PrivacySwitch* toggle() const { return m_switch; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Config m_config;
    settings_kit::KitText* m_title;
    settings_kit::KitText* m_subtitle;
    PrivacySwitch* m_switch;
};

// A 56 by 56 outlined circle with a chevron pointing back in the reading direction.
class BackCircleButton : public QAbstractButton {
public:
    static constexpr int diameter = 56;

    explicit BackCircleButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {diameter, diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The black stadium of the footer: 56 high, its label white, 17 high and bold.
class FooterPrimaryButton : public auth_kit::PillButton {
public:
    explicit FooterPrimaryButton(QWidget* parent = nullptr);
    void apply(const QString& label, std::function<void()> onPressed);
};

// The back circle, when shown, and the primary button filling the rest of the row.
class FooterNav : public QWidget {
public:
    struct Config {
        bool showBack = false;
        std::function<void()> onBack{};
        QString label{};
        std::function<void()> onNext{};
    };

    // The buttons are named after `name`: "<name>BackButton" and "<name>PrimaryButton".
    explicit FooterNav(const QString& name, QWidget* parent = nullptr);
    void apply(Config config);
    BackCircleButton* back() const { return m_back; }
    FooterPrimaryButton* primary() const { return m_primary; }

private:
    Config m_config;
    BackCircleButton* m_back;
    FooterPrimaryButton* m_primary;
};

// A language of the language step: its flag, its name on one line and a check mark when
// chosen. Its height follows its width at 1 to 2.35.
class LanguageTile : public QAbstractButton {
public:
    static constexpr double aspectRatio = 2.35;

    LanguageTile(QString code, QString name, QWidget* parent = nullptr);
    const QString& code() const { return m_code; }
    bool selected() const { return m_selected; }
    void setSelected(bool selected);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_code;
    bool m_selected = false;
    // 0 unselected, 1 selected; between while the change animates.
    double m_emphasis = 0;
    QVariantAnimation m_change;
    std::shared_ptr<QSvgRenderer> m_flag;
};

enum class StageFit {
    // Contained and centred, 24 from the sides, 8 from the top and 56 from the bottom.
    mascot,
    // Contained at the top centre with its top corners rounded, 36 from the sides, 12 from
    // the top and 24 from the bottom.
    settingsPeek,
};

// One picture of the story, fitted as its kind says.
class StoryStage : public QWidget {
public:
    StoryStage(StageFit fit, const QString& image, QWidget* parent = nullptr);
    StageFit fit() const { return m_fit; }
    // Where the picture is drawn.
    QRectF pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StageFit m_fit;
    std::shared_ptr<QSvgRenderer> m_picture;
};

// The blue upper panel: its lower edge rises to a crest over the yellow.
class StoryBluePanel : public QWidget {
public:
    explicit StoryBluePanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VelmoStoryValleyClipper m_clipper;
};

// Pages side by side, one in view: the buttons, a mouse drag or the arrow keys move between
// them, sliding with an out-cubic curve.
class BeatPager : public QWidget {
public:
    explicit BeatPager(std::vector<QWidget*> pages, QWidget* parent = nullptr);

    int pageCount() const { return static_cast<int>(m_pages.size()); }
    // The page nearest to what is in view.
    int currentPage() const { return m_nearest; }
    void animateToPage(int page, int durationMs);
    void jumpToPage(int page);
    // Called whenever the page nearest to the view changes.
    std::function<void(int page)> onPageChanged;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setPosition(double position);
    void layoutPages();
    // How far the pointer moved, in pages, towards the next page.
    double dragPages(double x) const;

    std::vector<QWidget*> m_pages;
    double m_position = 0;
    int m_nearest = 0;
    QVariantAnimation m_slide;
    bool m_dragging = false;
    double m_dragStartX = 0;
    double m_dragStartPosition = 0;
};

// A text that cross-fades to a new one when its key changes; the same key takes a new text
// (another language) at once.
class CrossFadeText : public QWidget {
public:
    explicit CrossFadeText(QWidget* parent = nullptr);
    void show(const QString& key, const QString& text, const TextStyle& style);
    const QString& key() const { return m_key; }
    QString text() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setFade(double incoming);

    QString m_key;
    settings_kit::KitText* m_front;
    settings_kit::KitText* m_back;
    QGraphicsOpacityEffect* m_frontOpacity;
    QGraphicsOpacityEffect* m_backOpacity;
    QVariantAnimation m_fade;
};

// A scroll area that asks its layout for the whole height of its content, so that it shows
// everything wherever the window has the room, and scrolls only where it has not. Its owner
// calls updateGeometry after changing the content.
class FittedScrollArea : public QScrollArea {
public:
    explicit FittedScrollArea(QWidget* content, QWidget* parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

} // namespace onboarding_kit
} // namespace velmo
