#include "ui/navigation/overlay_host.h"

#include "ui/navigation/live_widget.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace velmo {

namespace {

constexpr int kDialogMargin = 24;

} // namespace

// One overlay: the barrier over the whole host and the content on it.
class OverlayHost::Layer : public QWidget {
public:
    Layer(OverlayHost& host, QWidget* content, OverlayOptions options)
        : QWidget(&host), m_host(host), m_content(content), m_options(options)
    {
        m_content->setParent(this);
        m_content->show();
        setGeometry(host.rect());
    }

    QWidget* content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_options.kind == OverlayKind::dialog)
            QPainter(this).fillRect(rect(), m_options.barrierColour);
    }

    void resizeEvent(QResizeEvent*) override
    {
        if (m_options.kind == OverlayKind::fullWindow) {
            m_content->setGeometry(rect());
            return;
        }
        const QRect room =
            rect().adjusted(kDialogMargin, kDialogMargin, -kDialogMargin, -kDialogMargin);
        QSize size = m_content->sizeHint().expandedTo(m_content->minimumSizeHint());
        size = size.boundedTo(room.size()).expandedTo(QSize(0, 0));
        QRect placed(QPoint(), size);
        placed.moveCenter(rect().center());
        m_content->setGeometry(placed);
    }

    // Presses on the content that the content does not take arrive here too.
    void mousePressEvent(QMouseEvent* event) override
    {
        m_pressOnBarrier = !m_content->geometry().contains(event->position().toPoint());
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        const bool onBarrier = !m_content->geometry().contains(event->position().toPoint());
        if (m_pressOnBarrier && onBarrier && m_options.barrierDismissible)
            m_host.close(m_content);
        m_pressOnBarrier = false;
    }

private:
    OverlayHost& m_host;
    QWidget* m_content;
    OverlayOptions m_options;
    bool m_pressOnBarrier = false;
};

OverlayHost::OverlayHost(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("overlayHost"));
    hide();
    if (parent) {
        parent->installEventFilter(this);
        followParent();
    }
}

OverlayHost::~OverlayHost()
{
    // Whoever awaits an overlay hears that it is gone instead of waiting for ever.
    auto entries = std::exchange(m_entries, {});
    for (auto& entry : entries)
        entry.closed.complete(QVariant());
}

OverlayHost* OverlayHost::current()
{
    return LiveWidget<OverlayHost>::get();
}

void OverlayHost::makeCurrent()
{
    LiveWidget<OverlayHost>::set(this);
}

QCoro::Task<QVariant> OverlayHost::open(QWidget* content, OverlayOptions options)
{
    if (!content)
        co_return QVariant();
    Completer<QVariant> closed;
    auto* layer = new Layer(*this, content, options);
    m_entries.push_back(Entry{layer, closed});
    QWidget::show();
    raise();
    layer->show();
    layer->raise();
    content->setFocus(Qt::OtherFocusReason);
    const QVariant result = co_await closed.wait();
    co_return result;
}

bool OverlayHost::close(QWidget* content, QVariant result)
{
    for (std::size_t i = m_entries.size(); i-- > 0;) {
        const auto& layer = m_entries[i].layer;
        if (layer && content && (layer->content() == content || layer->isAncestorOf(content))) {
            closeAt(i, std::move(result));
            return true;
        }
    }
    return false;
}

bool OverlayHost::closeTop(QVariant result)
{
    if (m_entries.empty())
        return false;
    closeAt(m_entries.size() - 1, std::move(result));
    return true;
}

QWidget* OverlayHost::topContent() const
{
    if (m_entries.empty() || !m_entries.back().layer)
        return nullptr;
    return m_entries.back().layer->content();
}

void OverlayHost::closeAt(std::size_t index, QVariant result)
{
    Entry entry = m_entries[index];
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
    if (entry.layer) {
        entry.layer->hide();
        entry.layer->deleteLater();
    }
    if (m_entries.empty())
        hide();
    // Last: the awaiting code may open the next overlay at once.
    entry.closed.complete(std::move(result));
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        followParent();
    return QWidget::eventFilter(watched, event);
}

void OverlayHost::followParent()
{
    setGeometry(parentWidget()->rect());
    for (auto& entry : m_entries) {
        if (entry.layer)
            entry.layer->setGeometry(rect());
    }
}

} // namespace velmo
