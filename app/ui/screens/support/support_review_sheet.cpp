/*
 * Builds and runs the review sheet for a closed ticket. showSupportReviewSheet checks the prompt's
 * scores with starRange, builds a sheet with one star button per score, shows it as an overlay and
 * waits for it to close. A star click sets m_score, and render derives every star's fill and
 * enabled state from m_score and m_submitting. submit marks the sheet busy and starts send
 * detached. On success, send stores the answer and fires onSubmitted, which copies the answer into
 * a shared slot and closes the overlay with true; on failure a snack explains why.
 */
#include "ui/screens/support/support_review_sheet.h"

#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/screens/support/support_request_outcome.h"
#include "ui/screens/support/support_text_area.h"
#include "ui/settings_kit/kit_parts.h"
#include "ui/settings_kit/settings_buttons.h"
#include "ui/theme/premium_ui_tokens.h"

#include "core/error_handling/user_facing_errors.h"
#include "core/services/support/support_api_exception.h"
#include "core/utils/async_utils.h"
#include "l10n/app_localizations.h"
#include "platform/copy_of.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

namespace velmo {

using settings_kit::KitText;
using T = PremiumUiTokens;

namespace {

const QString kRoute = QStringLiteral("support_ticket_review");
// Filled stars use this fixed colour whatever the theme; outlined ones take the theme's tertiary
// text colour.
const QColor kStarColour{0xFFF7C80Au};

UiIcon starIcon(bool filled)
{
    return UiIcon(filled ? QStringLiteral(":/assets/icons/star_filled.svg")
                         : QStringLiteral(":/assets/icons/star_outline.svg"));
}

} // namespace

// The object name carries the score, so score 3 gives "supportReviewStar3"; strong focus lets the
// keyboard reach each star.
SupportReviewStarButton::SupportReviewStarButton(qint64 score, QWidget* parent)
    : QAbstractButton(parent), m_score(score)
{
    setObjectName(QStringLiteral("supportReviewStar%1").arg(score));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void SupportReviewStarButton::setFilled(bool filled)
{
    if (m_filled == filled)
        return;
    m_filled = filled;
    update();
}

void SupportReviewStarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half opacity marks the star as disabled, which render does while a review is being sent.
    if (!isEnabled())
        painter.setOpacity(0.5);
    const QColor colour = m_filled ? kStarColour : T::textTertiary(this);
    starIcon(m_filled).paint(painter, QRectF(rect()), 30, colour);
}

// Worked cases: a prompt of 1..5 gives (1, 5); 0..10 is eleven scores, exactly maxStars, and is
// kept; 5..1 gives none, so no sheet is shown.
std::optional<std::pair<qint64, qint64>>
SupportReviewSheet::starRange(const SupportTicketReviewPrompt& prompt)
{
    const qint64 low = prompt.scoreMin;
    const qint64 high = prompt.scoreMax;
    if (low > high)
        return std::nullopt;
    // Apart from a negative lowest and a positive highest the difference cannot overflow; in
    // that case `high > low + maxStars - 1` compares without it.
    const bool tooMany =
        (low < 0 && high > 0) ? high > low + (maxStars - 1) : high - low > maxStars - 1;
    // Too many scores fall back to 1..5 whatever the prompt's bounds, so 1..100 (99 > 10) shows
    // five stars scored 1 to 5.
    if (tooMany)
        return std::pair<qint64, qint64>(1, 5);
    return std::pair(low, high);
}

// m_score starts at the highest score, so every star is filled until the user picks one. The
// comment field and button start with empty configs, which retranslate and render fill in.
SupportReviewSheet::SupportReviewSheet(SupportTicketReviewPrompt prompt,
                                       std::pair<qint64, qint64> range, Submit submit,
                                       LocalizationHost& localization, QWidget* parent)
    : QWidget(parent), m_prompt(std::move(prompt)), m_range(range), m_submit(std::move(submit)),
      m_score(range.second), m_title(new KitText), m_subtitle(new KitText),
      m_comment(new SupportTextArea({})), m_submitButton(new SettingsPrimaryButton({}))
{
    setObjectName(QStringLiteral("supportReviewSheet"));
    m_title->setObjectName(QStringLiteral("title"));
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    m_comment->setObjectName(QStringLiteral("supportReviewComment"));
    m_submitButton->setObjectName(QStringLiteral("supportReviewSubmit"));
    m_title->setAlign(KitText::Align::centre);
    m_subtitle->setAlign(KitText::Align::centre);

    auto* starRow = new QHBoxLayout;
    starRow->setSpacing(2);
    starRow->addStretch(1);
    // The break after the highest star, instead of a loop condition, means value is never
    // incremented past range.second, so a range ending at the largest qint64 cannot overflow. It
    // also means low == high gives exactly one star.
    for (qint64 value = range.first;; ++value) {
        auto* star = new SupportReviewStarButton(value);
        QObject::connect(star, &QAbstractButton::clicked, this, [this, value] {
            // Ignored while sending, so the score that is being sent stays the one shown.
            if (m_submitting)
                return;
            m_score = value;
            render();
        });
        m_stars.push_back(star);
        starRow->addWidget(star);
        if (value == range.second)
            break;
    }
    starRow->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 24);
    layout->setSpacing(12);
    auto* handle = new QWidget;
    handle->setObjectName(QStringLiteral("dragHandle"));
    handle->setFixedSize(36, 4);
    layout->addWidget(handle, 0, Qt::AlignHCenter);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
    layout->addLayout(starRow);
    layout->addWidget(m_comment);
    layout->addWidget(m_submitButton);
    bindLocalization(*this, localization);
}

void SupportReviewSheet::submit()
{
    // A second press while a review is on its way does nothing, so one review is sent at most once
    // at a time. Score and comment are read now, before the await.
    if (m_submitting)
        return;
    m_submitting = true;
    // Rendering before the send starts disables the stars, the comment and the button straight
    // away.
    render();
    startDetached(send(m_score, m_comment->text()), QStringLiteral("support review"));
}

QCoro::Task<void> SupportReviewSheet::send(qint64 score, QString comment)
{
    QPointer<SupportReviewSheet> self(this);
    // The callable is copied into the coroutine frame, so it and anything it captures outlive the
    // awaited request even if the sheet is deleted meanwhile.
    const Submit request = m_submit;
    SupportRequestOutcome outcome = co_await outcomeOf(request(score, comment));
    // A sheet the user dismissed meanwhile takes nothing of the outcome.
    if (!self)
        co_return;
    m_submitting = false;
    if (outcome.ticket) {
        // m_answer is set before onSubmitted runs, so the callback can read it through answer().
        m_answer = std::move(outcome.ticket);
        render();
        // A copy: closing the sheet deletes it, and its callback with it.
        if (const auto submitted = onSubmitted)
            submitted();
        co_return;
    }
    // On failure the chosen score and comment are left untouched for another try; only the busy
    // state is cleared.
    render();
    // The generic failure text stays unless the service refused with a SupportApiException, whose
    // code and message pick a more precise text.
    QString text = l10n().supportReviewSubmitFailed();
    try {
        std::rethrow_exception(outcome.failure);
    } catch (const SupportApiException& error) {
        text = UserFacingErrors::support(l10n(), error.errorCode(), text, error.message());
    } catch (...) {
    }
    // The snack is shown only when a SnackHost is current; otherwise the failure is silent.
    if (SnackHost* snacks = SnackHost::current())
        snacks->showText(text);
}

void SupportReviewSheet::retranslate(const AppLocalizations& l10n)
{
    m_title->setText(l10n.supportReviewTitle());
    m_subtitle->setText(l10n.supportReviewSubtitle());
    // The comment field is fixed at three lines tall and limited to the prompt's comment length.
    m_comment->apply({l10n.supportReviewCommentHint(), 3, 3, m_prompt.commentMaxLength});
    for (SupportReviewStarButton* star : m_stars)
        star->setToolTip(l10n.supportReviewStar(star->score(), m_range.second));
    render();
}

void SupportReviewSheet::render()
{
    // Styles are reapplied on every render, so the title and subtitle pick up the current theme
    // colours.
    m_title->setStyle(TextStyle(T::textPrimary(this), 18, 700));
    m_subtitle->setStyle(TextStyle(T::textSecondary(this), 14, 400));
    for (SupportReviewStarButton* star : m_stars) {
        // For range 1..5 with m_score 3, stars 1 to 3 are filled and 4 and 5 are outlined.
        star->setFilled(star->score() <= m_score);
        star->setEnabled(!m_submitting);
    }
    m_comment->setEnabled(!m_submitting);
    m_submitButton->apply(
        {l10n().supportReviewSubmit(), UiIcon(), [this] { submit(); }, m_submitting});
}

// Each top corner is a quadratic curve with the box corner as its control point, spanning the
// radius r along each edge.
void SupportReviewSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const double r = T::radiusSheet;
    // Rounded at the top only: the sheet sits on the window's bottom edge.
    QPainterPath path;
    path.moveTo(box.left(), box.bottom());
    path.lineTo(box.left(), box.top() + r);
    path.quadTo(box.topLeft(), QPointF(box.left() + r, box.top()));
    path.lineTo(box.right() - r, box.top());
    path.quadTo(box.topRight(), QPointF(box.right(), box.top() + r));
    path.lineTo(box.right(), box.bottom());
    path.closeSubpath();
    painter.fillPath(path, T::surfaceFor(this));
    // The drag handle is a plain child widget with no painting of its own, so the sheet draws it
    // at the handle's geometry, which is in the sheet's own coordinates.
    const QWidget* handle = findChild<QWidget*>(QStringLiteral("dragHandle"));
    if (handle) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(whiteAt(30));
        painter.drawRoundedRect(QRectF(handle->geometry()), 2, 2);
    }
}

QCoro::Task<std::optional<SupportTicketDetail>>
showSupportReviewSheet(OverlayHost& overlays, LocalizationHost& localization,
                       SupportTicketReviewPrompt prompt, SupportReviewSheet::Submit submit)
{
    const auto range = SupportReviewSheet::starRange(prompt);
    // An empty range returns none without showing anything.
    if (!range)
        co_return std::nullopt;
    auto* sheet =
        new SupportReviewSheet(std::move(prompt), *range, std::move(submit), localization);
    QPointer<OverlayHost> host(&overlays);
    QPointer<SupportReviewSheet> shown(sheet);
    // The answer lives in a shared slot because the callback copies it there and this coroutine
    // reads it after the sheet has closed; the QPointers stop the callback if the host or the
    // sheet is already gone.
    auto answer = std::make_shared<std::optional<SupportTicketDetail>>();
    sheet->onSubmitted = [host, shown, answer] {
        if (!host || !shown)
            return;
        *answer = shown->answer();
        host->close(shown, true);
    };
    SheetOptions options;
    options.route = kRoute;
    // The await ends with true when onSubmitted closes the sheet, and with none when the user
    // dismisses it first.
    const std::optional<bool> submitted = co_await overlays.showSheet<bool>(sheet, options);
    if (!submitted)
        co_return std::nullopt;
    co_return copyOf(*answer);
}

} // namespace velmo
