// The upload history at 1,000, 10,000 and 100,000 records: loading SendLog.log, saving it whole, and adding
// one record (which appends it while the file is the one last written, so it costs the same at any size).
// Files live in a temporary folder on the same disk as the user's data.
#include "history/UploadHistory.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// A history folder holding a log of n records shaped like real ones.
class Fixture {
public:
    explicit Fixture(int n) {
        UploadHistory history(settings, folder(), false);
        for (int i = 0; i < n; ++i) {
            const QString id = QString::number(100000000 + i, 36);
            history.logRecords().append(
                {QStringLiteral("24.12.12 18:03:11"), QStringLiteral("[capture]"),
                 QStringLiteral("https://i.example.com/") + id + QStringLiteral(".png"),
                 i % 10 == 0 ? QStringLiteral("a comment") : QString(),
                 QStringLiteral("https://example.com/delete/") + id + id});
        }
        history.saveLog();
    }
    QString folder() const { return dir.path() + QLatin1Char('/'); }

    QTemporaryDir dir;
    SettingsStore settings;
};

void load(benchmark::State &state) {
    Fixture fixture(int(state.range(0)));
    for (auto _ : state) {
        UploadHistory history(fixture.settings, fixture.folder(), false);
        history.loadLog();
        benchmark::DoNotOptimize(history.logRecords().rowCount());
    }
}

// A change other than an append (here a comment) makes the save build the whole file again.
void saveAll(benchmark::State &state) {
    Fixture fixture(int(state.range(0)));
    UploadHistory history(fixture.settings, fixture.folder(), false);
    history.loadLog();
    int edits = 0;
    for (auto _ : state) {
        history.logRecords().setComment(0, QString::number(++edits));
        history.saveLog();
    }
}

void addOne(benchmark::State &state) {
    Fixture fixture(int(state.range(0)));
    UploadHistory history(fixture.settings, fixture.folder(), false);
    history.loadLog();
    history.saveLog();
    for (auto _ : state)
        history.recordUpload(QStringLiteral("https://i.example.com/new.png"),
                             QStringLiteral("https://example.com/d"));
}

BENCHMARK(load)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(saveAll)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(addOne)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
