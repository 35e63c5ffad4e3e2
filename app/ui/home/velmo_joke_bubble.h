#pragma once

#include <QCoroTask>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace velmo {

// The speech bubble: a drawn bubble with up to four lines of plain text, brightening and
// growing a little while pressed.
class VelmoSpeechBubble : public QWidget {
public:
    static constexpr double kAspect = 3.2;

    explicit VelmoSpeechBubble(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    bool pressed() const { return m_pressed; }
    // 0 idle .. 1 pressed, as currently drawn.
    double pressValue() const { return m_pressValue; }
    // The text as laid out in the text area, one entry per line (the last cut with "…").
    QStringList shownLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setPressed(bool pressed);
    QRectF textArea() const;
    QStringList layoutLines(const QString& text, double fontSize) const;
    void paintText(QPainter& painter, const QString& text, double opacity) const;

    QString m_text;
    QString m_outgoing;
    bool m_pressed = false;
    std::optional<Qt::MouseButton> m_trackedButton;
    double m_pressValue = 0;
    double m_fade = 1;
    QVariantAnimation* m_press;
    QVariantAnimation* m_crossFade;
    QPixmap m_bubble;
};

// The home screen's joke: the bubble with a small chip under it that fetches another one.
// While hidden it is transparent and lets clicks through.
class VelmoHomeJokeBubble : public QWidget {
public:
    using Fetch = std::function<QCoro::Task<QString>()>;

    // Without `fetch`, jokes come from the process's joke service.
    explicit VelmoHomeJokeBubble(bool visible = true, QWidget* parent = nullptr, Fetch fetch = {});

    void setJokeVisible(bool visible);
    bool jokeVisible() const { return m_visible; }
    bool loading() const { return m_loading; }
    const QString& joke() const { return m_joke; }
    VelmoSpeechBubble& bubble() { return *m_bubble; }
    QWidget& chip();
    // The chip's label, from the text table of the language in force.
    void setChipLabel(const QString& label);
    QString chipLabel() const;
    double shownOpacity() const;

private:
    class JokeChip;

    QCoro::Task<void> reloadJoke();
    void requestReload();
    void applyMouseTransparency();

    bool m_visible;
    bool m_loading = false;
    QString m_joke;
    Fetch m_fetch;
    VelmoSpeechBubble* m_bubble;
    JokeChip* m_chip;
    QGraphicsOpacityEffect* m_opacity;
    QVariantAnimation* m_fade;
};

} // namespace velmo
