#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace velmo {

namespace settings_kit {
class KitText;
} // namespace settings_kit

// A plain-text field of the support screens: grows from one line to `maxLines` and scrolls
// beyond; with a length limit it cuts what is typed or pasted past it and shows a counter.
// Sentences start upper-case on keyboards that offer it.
class SupportTextArea : public QWidget {
public:
    struct Config {
        QString hint{};
        // The field keeps at least this many lines' height, so a sheet does not change size.
        int minLines = 1;
        int maxLines = 5;
        std::optional<qint64> maxLength{};
    };

    explicit SupportTextArea(Config config, QWidget* parent = nullptr);
    void apply(Config config);

    QPlainTextEdit* input() const { return m_input; }
    QString text() const { return m_input->toPlainText(); }
    void setText(const QString& text);
    settings_kit::KitText* counter() const { return m_counter; }

    // Runs after every change of the text.
    std::function<void()> onChanged;
    // Ctrl+Enter in the field.
    std::function<void()> onSubmit;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void textChanged();
    void fitHeight();
    void restyle();

    Config m_config;
    QPlainTextEdit* m_input;
    settings_kit::KitText* m_counter;
};

} // namespace velmo
