// The upload history at 1,000, 10,000 and 100,000 records: loading SendLog.log, saving it whole, and adding
// one record (which rewrites the file). Files live in a temporary folder on the same disk as the user's data.
#include "UploadHistory.h"
#include "xSettings.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// A history folder holding a log of n records shaped like real ones.
class Fixture {
public:
    explicit Fixture(int n) {
        TUploadHistory history(settings, Folder(), false);
        for (int i = 0; i < n; ++i) {
            const QString id = QString::number(100000000 + i, 36);
            history.Log().Append({QStringLiteral("24.12.12 18:03:11"), QStringLiteral("[capture]"),
                                  QStringLiteral("https://i.example.com/") + id + QStringLiteral(".png"),
                                  i % 10 == 0 ? QStringLiteral("a comment") : QString(),
                                  QStringLiteral("https://example.com/delete/") + id + id});
        }
        history.SaveLoggingLog();
    }
    QString Folder() const { return dir.path() + QLatin1Char('/'); }

    QTemporaryDir dir;
    TSettingsStore settings;
};

void Load(benchmark::State &state) {
    Fixture fixture(int(state.range(0)));
    for (auto _ : state) {
        TUploadHistory history(fixture.settings, fixture.Folder(), false);
        history.LoadLoggingLog();
        benchmark::DoNotOptimize(history.Log().rowCount());
    }
}

// A change other than an append (here a comment) makes the save build the whole file again.
void SaveAll(benchmark::State &state) {
    Fixture fixture(int(state.range(0)));
    TUploadHistory history(fixture.settings, fixture.Folder(), false);
    history.LoadLoggingLog();
    int edits = 0;
    for (auto _ : state) {
        history.Log().SetComment(0, QString::number(++edits));
        history.SaveLoggingLog();
    }
}

void AddOne(benchmark::State &state) {
    Fixture fixture(int(state.range(0)));
    TUploadHistory history(fixture.settings, fixture.Folder(), false);
    history.LoadLoggingLog();
    history.SaveLoggingLog();
    for (auto _ : state)
        history.AddLog(QStringLiteral("https://i.example.com/new.png"),
                       QStringLiteral("https://example.com/d"));
}

BENCHMARK(Load)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(SaveAll)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(AddOne)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
