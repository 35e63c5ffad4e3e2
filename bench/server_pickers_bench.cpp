#include "ui/home/picker_world.h"
#include "ui/home/server_selection_bottom_sheet.h"
#include "ui/premium/mockup_premium_components.h"
#include "ui/ui_motion.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

using namespace velmo;

constexpr int kFleetSize = 2000;

// 2,000 servers over 60 countries, a few inactive.
QList<VpnServer> fleet()
{
    QList<VpnServer> servers;
    servers.reserve(kFleetSize);
    for (int i = 0; i < kFleetSize; ++i)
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

// Building the sheet and laying it out in a shown window.
void openSheet(benchmark::State& state)
{
    test::PickerWorld world;
    const QList<VpnServer> servers = fleet();
    for (auto _ : state) {
        QWidget window;
        window.resize(420, 800);
        auto* sheet = new ServerSelectionBottomSheet(args(servers), world.sources(), {}, &window);
        sheet->resize(window.size());
        window.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(sheet->sections().size());
    }
}
BENCHMARK(openSheet)->Unit(benchmark::kMillisecond)->Iterations(20);

// From the debounce firing to the new list laid out, on an open sheet.
void applySearch(benchmark::State& state)
{
    test::PickerWorld world;
    QWidget window;
    window.resize(420, 800);
    ServerSelectionSheetTimings timings;
    timings.searchDebounce = std::chrono::milliseconds(0);
    auto* sheet = new ServerSelectionBottomSheet(args(fleet()), world.sources(), timings, &window);
    sheet->resize(window.size());
    window.show();
    QCoreApplication::processEvents();
    int round = 0;
    for (auto _ : state) {
        sheet->searchField()->editor()->setText(round++ % 2 ? QStringLiteral("Country 1")
                                                            : QStringLiteral("City 4"));
        while (sheet->query() != sheet->searchField()->editor()->text())
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(sheet->sections().size());
    }
}
BENCHMARK(applySearch)->Unit(benchmark::kMillisecond)->Iterations(20);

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
