#pragma once

#include "ui/theme/premium_ui_tokens.h"
#include "ui/theme/ui_icon.h"

#include <QPointer>
#include <QHash>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QGraphicsOpacityEffect;
class QLayout;
class QVBoxLayout;
class QVariantAnimation;

namespace velmo::settings_kit {

// An icon of the app's icon folder, by its file name there.
UiIcon icon(const char* file);

// A column laid out on `owner`.
QVBoxLayout* column(QWidget* owner, int spacing, QMargins margins = {});

// Plain text in a text role: wraps to the width it gets, asks for the height that needs, and
// cuts the last allowed line with an ellipsis. Line breaks in the text are kept.
class KitText : public QWidget {
public:
    enum class Align { start, end, centre };

    explicit KitText(QWidget* parent = nullptr);

    void setText(const QString& text);
    void setStyle(const TextStyle& style, const QString& family = {});
    // 0 lets the text take as many lines as it needs.
    void setMaxLines(int lines);
    void setAlign(Align align);
    // Text the user wrote reads in its own script's direction (an English subject keeps its
    // full stop at the end in an Arabic window); the alignment still follows the window.
    void setOwnTextDirection(bool own);

    const QString& text() const { return m_text; }
    const TextStyle& style() const { return m_style; }
    int maxLines() const { return m_maxLines; }
    // The lines as drawn at the current width, the cut one with its ellipsis.
    QStringList shownLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont font() const;
    QStringList lines(int width) const;
    QStringList layOut(int width) const;
    double lineHeight() const;
    // What changes the lines drops the ones laid out before.
    void dropLines();

    QString m_text;
    TextStyle m_style;
    QString m_family;
    int m_maxLines = 0;
    Align m_align = Align::start;
    bool m_ownTextDirection = false;
    // Lines by width: a layout pass asks the same few widths many times, and so does painting.
    mutable QHash<int, QStringList> m_lines;
};

// A one-colour icon in a square box; `mirrored` flips it under right to left.
class KitIcon : public QWidget {
public:
    KitIcon(UiIcon icon, int size, QColor colour, QWidget* parent = nullptr);

    void set(UiIcon icon, int size, QColor colour);
    void setMirroredInRtl(bool mirrored);
    const UiIcon& icon() const { return m_icon; }
    QColor colour() const { return m_colour; }

    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UiIcon m_icon;
    int m_size;
    QColor m_colour;
    bool m_mirroredInRtl = false;
};

// A tappable surface with an ink highlight under its content while hovered and pressed,
// clipped to `radius`. Without a tap callback it does not react at all.
class InkSurface : public QWidget {
public:
    explicit InkSurface(QWidget* parent = nullptr, double radius = 0);

    void setOnTap(std::function<void()> onTap);
    bool tappable() const { return static_cast<bool>(m_onTap); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void paintInk(QPainter& painter) const;

private:
    std::function<void()> m_onTap;
    double m_radius;
    bool m_hovered = false;
    bool m_pressed = false;
};

// Shows or hides one child with opacity and height moving together; hidden at the end of a
// hide, so the content takes no clicks or focus while collapsed.
class CrossFade : public QWidget {
public:
    static constexpr std::chrono::milliseconds duration{PremiumUiTokens::crossFadeMs};

    explicit CrossFade(QWidget* parent = nullptr);

    // The box takes ownership; a previous child other than `child` is deleted.
    void setChild(QWidget* child);
    QWidget* child() const { return m_child; }
    // Jumps without animation when `animate` is false or animations are off.
    void setShown(bool shown, bool animate);
    bool shown() const { return m_shown; }

private:
    void land(qreal value);
    int contentHeight() const;

    QPointer<QWidget> m_child;
    bool m_shown = true;
    qreal m_value = 1.0;
    QGraphicsOpacityEffect* m_opacity;
    QVariantAnimation* m_animation;
};

// Gives `layout` margins from the start and end of its owner's text direction, following
// the owner when its direction changes (Qt keeps left and right margins where they are).
void setDirectionalMargins(QLayout* layout, int start, int top, int end, int bottom);

// Puts `next` where `current` was in `parent`'s hands: `current` is deleted unless it is
// `next`. Returns `next`.
QWidget* replaceView(QPointer<QWidget>& current, QWidget* next, QWidget* parent);

// The same for a list: views missing from `next` are deleted; the others are taken out of
// their layout for the caller to place again.
void replaceViews(std::vector<QPointer<QWidget>>& current, const std::vector<QWidget*>& next,
                  QWidget* parent);

} // namespace velmo::settings_kit
