#pragma once

#include "ui/localized_screen.h"
#include "ui/screens/auth/velmo_story_valley_clipper.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace velmo {

class LocalizationHost;

namespace settings_kit {
class KitText;
} // namespace settings_kit

namespace auth_kit {

// A vertically scrolling column at most 420 wide, centred, with the children stretched to
// its width and the footer after them. `centred` keeps it at least as tall as the page and
// centres the content vertically.
class ColumnBody : public QWidget {
public:
    static constexpr int maxWidth = 420;

    struct Config {
        std::vector<QWidget*> children{};
        QWidget* footer = nullptr;
        int spacing = 0;
    };

    ColumnBody(Config config, bool centred, QWidget* parent);
    // Views missing from the new config are deleted; the others stay as they are.
    void apply(Config config);
    const Config& config() const { return m_config; }
    QWidget* column() const { return m_column; }
    QScrollArea* scrollArea() const { return m_scroll; }

private:
    Config m_config;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column;
    QVBoxLayout* m_columnLayout;
    std::vector<QPointer<QWidget>> m_views;
};

} // namespace auth_kit

// The yellow part of the split story page.
class AuthStoryYellowBody : public auth_kit::ColumnBody {
public:
    explicit AuthStoryYellowBody(Config config, QWidget* parent = nullptr)
        : ColumnBody(std::move(config), false, parent)
    {
    }
};

// The body of the settings-style account pages (sign-up, recovery) inside their scaffold.
class AuthScreenBody : public auth_kit::ColumnBody {
public:
    explicit AuthScreenBody(Config config, QWidget* parent = nullptr)
        : ColumnBody(std::move(config), true, parent)
    {
    }
};

// The round white back button of the blue brand panel; its chevron points back in either
// direction of text.
class AuthStoryBackButton : public QAbstractButton {
public:
    static constexpr int diameter = 44;

    struct Config {
        std::function<void()> onTap{};
    };

    explicit AuthStoryBackButton(Config config, QWidget* parent = nullptr);
    void apply(Config config);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Config m_config;
};

// The application icon with rounded corners; full size with the product name under it,
// compact without.
class AuthStoryBrandMark : public QWidget {
public:
    struct Config {
        bool compact = false;
    };

    explicit AuthStoryBrandMark(Config config, QWidget* parent = nullptr);
    const Config& config() const { return m_config; }
    void setCompact(bool compact);
    double imageSize() const { return m_config.compact ? 52 : 112; }
    static QSize hintFor(bool compact);
    double cornerRadius() const { return m_config.compact ? 12 : 26; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Config m_config;
};

// The sign-in screen's page: the blue brand panel, its lower edge rising to a crest, over
// the yellow body, split by their flex shares. A desktop has no on-screen keyboard; the panel
// gives up height (down to a compact mark) where the body would not fit its share, so that
// every action of the form shows without scrolling.
class AuthStorySplitScaffold : public QWidget {
public:
    static constexpr double valleyDepth = 36;
    // The least the panel keeps: the back button and the compact mark over the crest.
    static constexpr int minimumPanelHeight = 132;

    struct Config {
        AuthStoryYellowBody* body = nullptr;
        AuthStoryBackButton* backButton = nullptr;
        int blueFlex = 3;
        int yellowFlex = 5;
    };

    explicit AuthStorySplitScaffold(Config config, QWidget* parent = nullptr);
    const Config& config() const { return m_config; }
    QWidget* bluePanel() const { return m_bluePanel; }
    AuthStoryBrandMark* brandMark() const { return m_mark; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeParts();

    Config m_config;
    QWidget* m_bluePanel;
    AuthStoryBrandMark* m_mark;
};

// Title and subtitle, centred; bold black ink on yellow, the settings headline elsewhere.
class AuthScreenFormIntro : public QWidget {
public:
    struct Config {
        QString title{};
        QString subtitle{};
        bool onYellow = false;
    };

    explicit AuthScreenFormIntro(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    const Config& config() const { return m_config; }

private:
    Config m_config;
    settings_kit::KitText* m_title;
    settings_kit::KitText* m_subtitle;
};

// The brand chip: the logo with the product name in a pill.
class AuthScreenBrandMark : public QWidget {
public:
    explicit AuthScreenBrandMark(QWidget* parent = nullptr);
};

// The brand chip over the intro, as the settings-style account pages start.
class AuthScreenHeader : public QWidget {
public:
    struct Config {
        QString title{};
        QString subtitle{};
    };

    explicit AuthScreenHeader(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    AuthScreenFormIntro* intro() const { return m_intro; }

private:
    AuthScreenFormIntro* m_intro;
};

// The rounded box around a form's fields.
class AuthFormFieldsPanel : public QWidget {
public:
    static constexpr double radius = 16;

    struct Config {
        std::vector<QWidget*> fields{};
        int spacing = 14;
        bool onYellow = false;
    };

    explicit AuthFormFieldsPanel(Config config, QWidget* parent = nullptr);
    const Config& config() const { return m_config; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Config m_config;
};

// Two thin lines with "OR" between them.
class AuthOrDivider : public QWidget, public LocalizedScreen {
public:
    struct Config {
        bool onYellow = false;
    };

    AuthOrDivider(Config config, LocalizationHost& localization, QWidget* parent = nullptr);
    QString text() const;
    QColor lineColour() const;

protected:
    void retranslate(const AppLocalizations& l10n) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Config m_config;
    settings_kit::KitText* m_text;
};

// The centred link back to sign-in under the sign-up and recovery forms; a tap runs
// `authScreenGoBack`.
class AuthBackFooter : public QAbstractButton {
public:
    struct Config {
        QString label{};
        bool onYellow = false;
    };

    explicit AuthBackFooter(Config config, QWidget* parent = nullptr);
    void apply(Config config);
    QColor colour() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Config m_config;
};

AuthBackFooter* authScreenBackFooter(const QString& label, bool onYellow = false);

} // namespace velmo
