// The server picker sheet against a plain list with a filter proxy on the same rows, at 2,000
// and 5,000 servers: opening (built, laid out and painted in a shown window; the closing is not
// timed) and a keystroke's search with its redraw.

#include "ui/home/picker_world.h"
#include "ui/home/server_selection_bottom_sheet.h"
#include "ui/premium/mockup_premium_components.h"
#include "ui/ui_motion.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace velmo;

// `size` servers over 60 countries, a few inactive.
QList<VpnServer> fleet(int size)
{
    QList<VpnServer> servers;
    servers.reserve(size);
    for (int i = 0; i < size; ++i)
        servers << test::pickerServer(QStringLiteral("srv-%1").arg(i),
                                      QStringLiteral("Country %1").arg(i % 60),
                                      QStringLiteral("City %1").arg(i % 170), i % 37 != 0);
    return servers;
}

ServerPickerSheetArgs args(const QList<VpnServer>& servers)
{
    ServerPickerSheetArgs result;
    result.servers = servers;
    result.vpnState = QStringLiteral("disconnected");
    result.onServerSelected = [](const VpnServer&) {};
    return result;
}

// Paints the window now, as the next frame would.
void paintNow(QWidget& window)
{
    QCoreApplication::processEvents();
    window.grab();
}

// The two queries a search alternates between: one keeps every country with a "1" in its
// number, the other a few cities.
QString queryOf(int round)
{
    return round % 2 ? QStringLiteral("Country 1") : QStringLiteral("City 4");
}

// Times `open`, which builds and shows a window and gives it; its closing is not timed.
template <typename Open>
void timeOpening(benchmark::State& state, Open open)
{
    for (auto _ : state) {
        std::unique_ptr<QWidget> window = open();
        paintNow(*window);
        state.PauseTiming();
        window.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_OpenSheet(benchmark::State& state)
{
    test::PickerWorld world;
    const QList<VpnServer> servers = fleet(int(state.range(0)));
    timeOpening(state, [&] {
        auto window = std::make_unique<QWidget>();
        window->resize(420, 800);
        auto* sheet =
            new ServerSelectionBottomSheet(args(servers), world.sources(), {}, window.get());
        sheet->resize(window->size());
        window->show();
        return window;
    });
}
BENCHMARK(BM_OpenSheet)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(10);

// From the debounce firing to the new list painted, on an open sheet.
void BM_SearchSheet(benchmark::State& state)
{
    test::PickerWorld world;
    QWidget window;
    window.resize(420, 800);
    ServerSelectionSheetTimings timings;
    timings.searchDebounce = std::chrono::milliseconds(0);
    auto* sheet = new ServerSelectionBottomSheet(args(fleet(int(state.range(0)))), world.sources(),
                                                 timings, &window);
    sheet->resize(window.size());
    window.show();
    paintNow(window);
    int round = 0;
    for (auto _ : state) {
        sheet->searchField()->editor()->setText(queryOf(round++));
        while (sheet->query() != sheet->searchField()->editor()->text())
            QCoreApplication::processEvents();
        paintNow(window);
        benchmark::DoNotOptimize(sheet->sections().size());
    }
}
BENCHMARK(BM_SearchSheet)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(20);

// The baseline: the same rows as plain text in a list view behind a filter proxy.
class PlainList : public QWidget {
public:
    explicit PlainList(const QList<VpnServer>& servers)
    {
        QStringList rows;
        rows.reserve(servers.size());
        for (const VpnServer& server : servers)
            rows << server.country + QStringLiteral(" · ") + server.city.value_or(QString());
        model.setStringList(rows);
        proxy.setSourceModel(&model);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        resize(420, 800);
        auto* column = new QVBoxLayout(this);
        column->addWidget(search);
        column->addWidget(view);
        view->setModel(&proxy);
        view->setUniformItemSizes(true);
    }

    QStringListModel model;
    QSortFilterProxyModel proxy;
    QLineEdit* search = new QLineEdit;
    QListView* view = new QListView;
};

void BM_OpenPlainList(benchmark::State& state)
{
    const QList<VpnServer> servers = fleet(int(state.range(0)));
    timeOpening(state, [&] {
        auto list = std::make_unique<PlainList>(servers);
        list->show();
        return list;
    });
}
BENCHMARK(BM_OpenPlainList)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SearchPlainList(benchmark::State& state)
{
    PlainList list(fleet(int(state.range(0))));
    list.show();
    paintNow(list);
    int round = 0;
    for (auto _ : state) {
        const QString query = queryOf(round++);
        list.search->setText(query);
        list.proxy.setFilterFixedString(query);
        paintNow(list);
        benchmark::DoNotOptimize(list.proxy.rowCount());
    }
}
BENCHMARK(BM_SearchPlainList)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("velmo.app=false"));
    UiMotion::setAnimationsEnabled(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
