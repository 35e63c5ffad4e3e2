#pragma once

#include "core/services/support/support_ticket_models.h"
#include "ui/localized_screen.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace velmo {

class OverlayHost;
class SettingsPrimaryButton;
class SnackHost;
class SupportTextArea;

namespace settings_kit {
class KitText;
} // namespace settings_kit

// One star of the review sheet: filled up to the chosen score, outlined above it.
class SupportReviewStarButton : public QAbstractButton {
public:
    SupportReviewStarButton(qint64 score, QWidget* parent = nullptr);
    qint64 score() const { return m_score; }
    void setFilled(bool filled);
    bool filled() const { return m_filled; }
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_score;
    bool m_filled = false;
};

// The invitation to rate a closed ticket: stars from the prompt's lowest to its highest score,
// an optional comment and the submit button. The sheet stays open while the review is sent; a
// failure keeps the chosen score and comment for another try.
class SupportReviewSheet : public QWidget, public LocalizedScreen {
public:
    // A range of more scores than this is no rating scale anyone meant: 1 to 5 instead.
    static constexpr qint64 maxStars = 11;

    // Sends the review; the updated ticket on success.
    using Submit = std::function<QCoro::Task<SupportTicketDetail>(qint64 score, QString comment)>;

    // The scores the stars stand for; none when the prompt's lowest is above its highest.
    static std::optional<std::pair<qint64, qint64>> starRange(const SupportTicketReviewPrompt&);

    SupportReviewSheet(SupportTicketReviewPrompt prompt, std::pair<qint64, qint64> range,
                       Submit submit, LocalizationHost& localization, QWidget* parent = nullptr);

    qint64 score() const { return m_score; }
    bool submitting() const { return m_submitting; }
    const std::vector<SupportReviewStarButton*>& stars() const { return m_stars; }
    SupportTextArea* comment() const { return m_comment; }
    SettingsPrimaryButton* submitButton() const { return m_submitButton; }
    // Set once the service took the review.
    const std::optional<SupportTicketDetail>& answer() const { return m_answer; }

    // Sends the review; ignored while one is on its way.
    void submit();

    // Runs once the service took the review, while the sheet is still open.
    std::function<void()> onSubmitted;

protected:
    void retranslate(const AppLocalizations& l10n) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<void> send(qint64 score, QString comment);
    void render();

    SupportTicketReviewPrompt m_prompt;
    std::pair<qint64, qint64> m_range;
    Submit m_submit;
    qint64 m_score;
    bool m_submitting = false;
    std::optional<SupportTicketDetail> m_answer;

    settings_kit::KitText* m_title;
    settings_kit::KitText* m_subtitle;
    std::vector<SupportReviewStarButton*> m_stars;
    SupportTextArea* m_comment;
    SettingsPrimaryButton* m_submitButton;
};

// Shows the review sheet over `overlays`; the ticket the service answered, or none when the
// sheet was dismissed first or the prompt's range is empty.
QCoro::Task<std::optional<SupportTicketDetail>>
showSupportReviewSheet(OverlayHost& overlays, LocalizationHost& localization,
                       SupportTicketReviewPrompt prompt, SupportReviewSheet::Submit submit);

} // namespace velmo
