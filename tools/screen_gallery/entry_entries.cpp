// The start: the brand splash, the logo, and each place the start gates lead to.
#include "gallery.h"

#include "ui/screens/entry/app_entry_gate.h"
#include "ui/screens/entry/brand_splash_loader.h"
#include "ui/screens/entry/entry_screens.h"
#include "ui/screens/entry/native_onboarding_entry_gate.h"
#include "ui/screens/onboarding/velmo_story_onboarding_flow.h"
#include "ui/theme/premium_ui_tokens.h"
#include "ui/widgets/velmo_logo.h"

#include "platform/copy_of.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QObject>
#include <QVBoxLayout>

#include <memory>

namespace velmo::gallery {

namespace {

// Fixed answers in place of the services, put in for as long as the window lives.
class ScriptedDecisions : public EntryDecisions, public QObject {
public:
    // The object is a child of the window, so it is deleted with it, and the destructor puts the
    // entry screens back to their defaults.
    ScriptedDecisions(QWidget& window, EntryDestination first, EntryDestination second)
        : QObject(&window), m_first(first), m_second(second)
    {
        // Registered while the object is being built; from then on the start gates read their
        // answers here.
        EntryScreens::useDecisions(this);
    }
    ~ScriptedDecisions() override { EntryScreens::reset(); }

    // Both gates answer at once with a copy of the destination fixed at construction.
    QCoro::Task<EntryDestination> firstGate() override { co_return copyOf(m_first); }
    QCoro::Task<EntryDestination> secondGate() override { co_return copyOf(m_second); }

private:
    EntryDestination m_first;
    EntryDestination m_second;
};

// The first destination answers the outer gate and the second the inner one; for example gate_home
// sends the outer gate to the app entry gate and that gate to the home.
Entry gateEntry(const char* name, EntryDestination first, EntryDestination second)
{
    return Entry{QStringLiteral("entry"),
                 QString::fromLatin1(name),
                 {420, 842},
                 [first, second](EntryContext& context) {
                     new ScriptedDecisions(context.window, first, second);
                     auto* gate = new NativeOnboardingEntryGate;
                     fill(context.window, gate);
                     QPointer<NativeOnboardingEntryGate> shown(gate);
                     // Holds once the outer gate has a destination; when that destination is the
                     // app entry gate, it also waits for that gate's own destination, and any
                     // other destination is ready at once.
                     context.ready = [shown] {
                         if (!shown || !shown->destination())
                             return false;
                         auto* inner = dynamic_cast<AppEntryGate*>(shown->destination());
                         return !inner || inner->destination() != nullptr;
                     };
                     // This must come after ready is set, since useRealDestinations wraps the
                     // current ready into its own and also waits for the home screen when one is
                     // built.
                     useRealDestinations(context);
                 }};
}

// The privacy step alone, as the gates show it to a user who never answered the notice.
Entry privacyEntry(const char* name, bool customise)
{
    return Entry{QStringLiteral("entry"),
                 QString::fromLatin1(name),
                 {420, 842},
                 [customise](EntryContext& context) {
                     // The true argument is the privacy-only flag, as the gates pass it.
                     auto* flow = new VelmoStoryOnboardingFlow(true, hostFor(context));
                     fill(context.window, flow);
                     // The customise button is found by its object name and clicked, so the
                     // picture shows the step that follows it.
                     if (customise)
                         flow->findChild<QAbstractButton*>(QStringLiteral("privacyCustomizeButton"))
                             ->click();
                 }};
}

} // namespace

// The splash at three sizes, an unframed logo board, four gate pairs and the privacy step plain
// and customised.
std::vector<Entry> entryEntries()
{
    using D = EntryDestination;
    return {
        Entry{QStringLiteral("entry"),
              QStringLiteral("splash_420"),
              {420, 842},
              [](EntryContext& context) { fill(context.window, new BrandSplashLoader); }},
        Entry{QStringLiteral("entry"),
              QStringLiteral("splash_300"),
              {300, 640},
              [](EntryContext& context) { fill(context.window, new BrandSplashLoader); }},
        Entry{QStringLiteral("entry"),
              QStringLiteral("splash_700"),
              {700, 842},
              [](EntryContext& context) { fill(context.window, new BrandSplashLoader); }},
        Entry{QStringLiteral("entry"),
              QStringLiteral("logo"),
              {420, 160},
              [](EntryContext& context) {
                  auto* board = new QWidget;
                  board->setObjectName(QStringLiteral("logoBoard"));
                  board->setAutoFillBackground(true);
                  QPalette palette = board->palette();
                  palette.setColor(QPalette::Window, PremiumUiTokens::deeperBlue);
                  board->setPalette(palette);
                  auto* row = new QHBoxLayout(board);
                  row->addStretch();
                  row->addWidget(new VelmoLogo(36, 28));
                  row->addSpacing(24);
                  row->addWidget(new VelmoIcon(28));
                  row->addSpacing(24);
                  // Narrower than the name: the name is cut with an ellipsis.
                  auto* narrow = new VelmoLogo(36, 28);
                  // A width of 90 is below what the name needs at this size.
                  narrow->setFixedWidth(90);
                  row->addWidget(narrow);
                  row->addStretch();
                  fill(context.window, board);
              },
              Framing::none},
        gateEntry("gate_story", D::story, D::story),
        gateEntry("gate_privacy", D::privacyOnly, D::privacyOnly),
        gateEntry("gate_sign_in", D::appEntryGate, D::signIn),
        gateEntry("gate_home", D::appEntryGate, D::home),
        privacyEntry("privacy_step", false),
        privacyEntry("privacy_step_customise", true),
    };
}

} // namespace velmo::gallery
