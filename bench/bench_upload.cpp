// Uploading a 10 MB picture to the stand-in host on loopback: our HttpClient next to the curl tool sending
// the same bytes to the same URL, and our peak memory measured against the picture's size.
#include "HttpExchange.h"
#include "ImageHost.h"
#include "service/HttpClient.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryFile>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

constexpr qsizetype kPictureSize = 10 * 1024 * 1024;

ImageHost &host() {
    static ImageHost host;
    return host;
}

// The host reads and records the whole body, then answers "not found": nothing is stored on disk.
QUrl sinkUrl() {
    return QUrl(host().baseUrl().toString() + QStringLiteral("/upload-sink"));
}

QByteArray picture() {
    QByteArray bytes(kPictureSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 % 251);
    return bytes;
}

qint64 peakRssBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

// The high-water mark before any picture existed: the benchmark runs more than once, and the peak never
// falls.
qint64 gPeakAtStart = 0;

void BM_UploadHttpClient(benchmark::State &state) {
    if (!host().isRunning()) {
        state.SkipWithError("the stand-in image host did not start");
        return;
    }
    HttpClientSettings settings;
    settings.connection = "keep-alive";
    settings.contentType = "application/x-www-form-urlencoded";
    HttpClient client(settings);
    HttpRequest request;
    request.method = "POST";
    request.url = sinkUrl();
    request.body = picture();
    for (auto _ : state) {
        const HttpResponse response = runToEnd(client, request);
        if (response.failed()) {
            state.SkipWithError(response.errorText.toStdString().c_str());
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kPictureSize);
    state.counters["peak_rss_per_picture"] = double(peakRssBytes() - gPeakAtStart) / double(kPictureSize);
}

void BM_UploadCurlTool(benchmark::State &state) {
    if (!host().isRunning()) {
        state.SkipWithError("the stand-in image host did not start");
        return;
    }
    QTemporaryFile file;
    if (!file.open() || file.write(picture()) != kPictureSize || !file.flush()) {
        state.SkipWithError("cannot write the picture file");
        return;
    }
    const QStringList args{
        QStringLiteral("--silent"),  QStringLiteral("--http1.0"),     QStringLiteral("--output"),
        QStringLiteral("/dev/null"), QStringLiteral("--data-binary"), QLatin1Char('@') + file.fileName(),
        sinkUrl().toString()};
    for (auto _ : state) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), args);
        if (!curl.waitForFinished(60000) || curl.exitCode() != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kPictureSize);
}

} // namespace

BENCHMARK(BM_UploadHttpClient)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_UploadCurlTool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    host();
    gPeakAtStart = peakRssBytes();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
