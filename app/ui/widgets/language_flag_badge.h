#pragma once

#include <QString>
#include <QWidget>

namespace velmo {

// The flag beside a language in the language lists: a rounded square of 36 by 36 at the top
// centre of its slot, the flag covering it 6 pixels in from its edge.
class LanguageFlagBadge : public QWidget {
public:
    static constexpr int side = 36;

    explicit LanguageFlagBadge(QString languageCode, QWidget* parent = nullptr);

    const QString& languageCode() const { return m_languageCode; }
    QSize sizeHint() const override { return {side, side}; }
    QSize minimumSizeHint() const override { return {side, side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_languageCode;
};

} // namespace velmo
