#include "app/CommandLine.h"
#include "app/DataFolders.h"
#include "desktop/HotKeyIds.h"
#include "platform/AtomicFile.h"

#include "QtPrinters.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

unsigned Mode(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

void touch(const QString &path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(CommandLine, HasParamIgnoresCase) {
    EXPECT_TRUE(hasParam({"a.png", "/PORTABLE"}, "/portable"));
    EXPECT_TRUE(hasParam({"/Portable"}, "/PORTABLE"));
    EXPECT_FALSE(hasParam({}, "/portable"));
    EXPECT_FALSE(hasParam({"/portablex"}, "/portable"));
}

TEST(CommandLine, RolesFollowTheOtherInstanceAndTheParameters) {
    const struct {
        bool another;
        QStringList params;
        InstanceRole role;
    } cases[] = {
        {false, {}, InstanceRole::First},
        {false, {"a.png"}, InstanceRole::First},
        {true, {}, InstanceRole::Extra},
        {true, {"/PorTable"}, InstanceRole::Extra},
        {true, {"a.png"}, InstanceRole::Forwarding},
        {true, {"/portable", "/portable"}, InstanceRole::Forwarding},
        {true, {"/portable", "a.png"}, InstanceRole::Forwarding},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decideRole(c.another, c.params), c.role) << c.params.join(' ').toStdString();
}

TEST(CommandLine, SwitchesChooseTheModeAndDoubleDashEndsTheOptions) {
    using Mode = StartRequest::Mode;
    const struct {
        QStringList args;
        Mode mode;
        std::optional<Command> command;
        QStringList params;
    } cases[] = {
        {{}, Mode::Window, {}, {}},
        {{"a.png", "/PORTABLE"}, Mode::Window, {}, {"a.png", "/PORTABLE"}},
        {{"--", "-x.png", "--", "--help"}, Mode::Window, {}, {"-x.png", "--", "--help"}},
        {{"--capture-area"}, Mode::Window, Command::CaptureArea, {}},
        {{"--paste", "--", "-y.png"}, Mode::Window, Command::Paste, {"-y.png"}},
        {{"--upload", "a.png", "--", "-b.png"}, Mode::Upload, {}, {"a.png", "-b.png"}},
        {{"-h", "--bogus"}, Mode::Help, {}, {}},
        {{"--version"}, Mode::Version, {}, {}},
    };
    for (const auto &c : cases) {
        const StartRequest r = parseStartRequest(c.args);
        EXPECT_EQ(r.mode, c.mode) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.command, c.command) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.params, c.params) << c.args.join(' ').toStdString();
    }
}

TEST(CommandLine, AnUnknownOrMisplacedOptionIsBadUsageNamingIt) {
    const struct {
        QStringList args;
        QString problem;
    } cases[] = {
        {{"--captur-area"}, "unknown option '--captur-area'"},
        {{"a.png", "-x.png"}, "unknown option '-x.png'"},
        {{"-"}, "unknown option '-'"},
        {{"--upload", "--verbose", "a.png"}, "unknown option '--verbose'"},
        {{"--capture-area", "--paste"}, "--paste must come first"},
        {{"a.png", "--upload", "b.png"}, "--upload must come first"},
        {{"/portable", "--help"}, "--help must come first"},
        {{"a.png", "--add-uploader", "x.sxcu"}, "--add-uploader must come first"},
        {{"--add-uploader"}, "--add-uploader needs one uploader file (.sxcu)"},
        {{"--add-uploader", "a.sxcu", "b.sxcu"}, "--add-uploader needs one uploader file (.sxcu)"},
        {{"--add-uploader", "a.sxcu", "--destination", "x"}, "unknown option '--destination'"},
        {{"--upload", "--allow-plain-http", "a.png"}, "--allow-plain-http goes only with --add-uploader"},
        {{"--upload", "a.png", "--destination"}, "--destination needs the name of a destination"},
        {{"--destination=", "a.png"}, "--destination needs the name of a destination"},
        {{"--destination", "a", "--destination", "b"}, "--destination is given more than once"},
    };
    for (const auto &c : cases) {
        const StartRequest r = parseStartRequest(c.args);
        EXPECT_EQ(r.mode, StartRequest::Mode::BadUsage) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.problem, c.problem);
    }
}

TEST(CommandLine, DestinationAndUploaderOptionsTakeTheirValues) {
    using Mode = StartRequest::Mode;
    const struct {
        QStringList args;
        Mode mode;
        QString destination;
        bool allowPlainHttp;
        QStringList params;
    } cases[] = {
        {{"--upload", "--destination", "My Host", "a.png"}, Mode::Upload, "My Host", false, {"a.png"}},
        {{"--upload", "a.png", "--destination=Imgur"}, Mode::Upload, "Imgur", false, {"a.png"}},
        {{"--destination", "h", "--", "--destination"}, Mode::Window, "h", false, {"--destination"}},
        {{"--capture-area", "--destination", "h"}, Mode::Window, "h", false, {}},
        {{"--add-uploader", "x.sxcu"}, Mode::AddUploader, "", false, {"x.sxcu"}},
        {{"--add-uploader", "--allow-plain-http", "--", "-x.sxcu"}, Mode::AddUploader, "", true, {"-x.sxcu"}},
    };
    for (const auto &c : cases) {
        const StartRequest r = parseStartRequest(c.args);
        EXPECT_EQ(r.mode, c.mode) << c.args.join(' ').toStdString() << " " << r.problem.toStdString();
        EXPECT_EQ(r.destination, c.destination) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.allowPlainHttp, c.allowPlainHttp) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.params, c.params) << c.args.join(' ').toStdString();
    }
}

TEST(CommandLine, ForwardedBufferIsQuotedLinesInUtf16WithFinalNul) {
    const QString text = forwardText({"/a b/x.png", "/portable"});
    EXPECT_EQ(text, "\"/a b/x.png\"\r\n\"/portable\"\r\n");
    const QByteArray buffer = copyDataBuffer(text);
    EXPECT_EQ(buffer.size(), (text.size() + 1) * 2);
    EXPECT_EQ(buffer.right(2), QByteArray(2, '\0'));
    EXPECT_EQ(copyDataText(buffer), text);
    // No NUL inside the buffer, an odd byte count, nothing at all: stays within the buffer.
    EXPECT_EQ(copyDataText(buffer.left(4)), "\"/");
    EXPECT_EQ(copyDataText(buffer.left(5)), "\"/");
    EXPECT_EQ(copyDataText({}), "");
}

TEST(CommandLine, NamesWithAQuoteInsideCannotBeForwarded) {
    EXPECT_EQ(unforwardableParam({"/a/b.png", "\"/quoted/c.png\"", "/portable"}), "");
    EXPECT_EQ(unforwardableParam({"/a/b.png", "/x\"/other.jpg"}), "/x\"/other.jpg");
    EXPECT_EQ(unforwardableParam({"\"\"\""}), "\"\"\"");
}

TEST(CommandLine, RelativeNamesBecomeAbsoluteBeforeForwarding) {
    EXPECT_EQ(absoluteParams({"shot.png", "../up/x.png", "/abs/y.png", "/PORTABLE"}, "/home/u/pics"),
              (QStringList{"/home/u/pics/shot.png", "/home/u/up/x.png", "/abs/y.png", "/PORTABLE"}));
}

TEST(CommandLine, OnlyExistingFilesAreTaken) {
    QTemporaryDir dir;
    const QString a = dir.filePath("a.png"), b = dir.filePath("b c.png");
    touch(a);
    touch(b);
    const QString missing = dir.filePath("missing.png");

    EXPECT_EQ(filesFromForwardedText(forwardText({a, missing, dir.path(), b})), (QStringList{a, b}));
    EXPECT_EQ(filesFromForwardedText(a), QStringList{a}); // a text without quotes is one piece
    EXPECT_TRUE(filesFromForwardedText("no quotes at all").isEmpty());
    EXPECT_EQ(filesFromParams({'"' + a + '"', "/portable", missing, b}), (QStringList{a, b}));
}

TEST(CommandLine, DataFolderIsPerUserOrBesideTheProgram) {
    EXPECT_EQ(resolveDataFolder({}, "/home/u/.local/share", "/opt/s"), "/home/u/.local/share/Shotlyn/");
    EXPECT_EQ(resolveDataFolder({"x.png"}, "/d/", "/opt/s"), "/d/Shotlyn/");
    EXPECT_EQ(resolveDataFolder({"/PORTABLE"}, "/d", "/opt/s"), "/opt/s/");
    EXPECT_EQ(resolveDataFolder({}, "", "/opt/s"), "Shotlyn/");
}

TEST(CommandLine, WindowCornerMovesBackOntoTheDesktop) {
    const QRect single(0, 0, 1920, 1080);
    const QRect leftOfPrimary(-1280, -200, 3200, 1280); // a second monitor left of and above the primary
    const struct {
        QPoint stored;
        QRect desktop;
        QPoint placed;
    } cases[] = {
        {{300, 300}, single, {300, 300}},
        {{5000, 40}, single, {0, 40}},
        {{-3000, -3000}, single, {0, 0}},
        {{100, 5000}, single, {100, 0}},
        {{1920, 1080}, single, {1920, 1080}}, // only beyond left + width moves
        {{-1000, -100}, leftOfPrimary, {-1000, -100}},
        {{-2000, 2000}, leftOfPrimary, {-1280, -200}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(moveOntoDesktop(c.stored, c.desktop), c.placed) << c.stored.x() << "," << c.stored.y();
}

TEST(DataFolders, AreCreatedPrivateAndReportedWhenImpossible) {
    QTemporaryDir dir;
    const QString data = dir.filePath("share/Shotlyn/");
    EXPECT_TRUE(createDataFolders(data, data + "Captures/").isEmpty());
    for (const QString &sub : {QString(), QStringLiteral("Captures"), QStringLiteral("Backgrounds")})
        EXPECT_EQ(Mode(data + sub), 0700u) << sub.toStdString();
    EXPECT_TRUE(writeStockBackgrounds(data));
    EXPECT_GT(QFile(data + "Backgrounds/Default Imgur.png").size(), 0);
    EXPECT_GT(QFile(data + "Backgrounds/Rodud Avaz EZU.jpg").size(), 0);

    touch(dir.filePath("blocker")); // a file where the folders should go
    const QString blocked = dir.filePath("blocker/Shotlyn/");
    const QString why = "\n(" + dir.filePath("blocker") + " is a file, not a folder)";
    EXPECT_EQ(createDataFolders(blocked, blocked + "Captures/"),
              (QStringList{"Critical error: couldn't create AppData folder:\n" + blocked + why,
                           "Critical error: couldn't create AppData\\Captures folder:\n" + blocked +
                               "Captures/" + why,
                           "Critical error: couldn't create AppData\\Backgrounds folder:\n" + blocked +
                               "Backgrounds" + why}));
    EXPECT_FALSE(writeStockBackgrounds(blocked));
}

TEST(DataFolders, StockBackgroundsReplaceEditedCopiesAndLeaveRightOnes) {
    QTemporaryDir dir;
    const QString data = dir.path() + "/";
    ASSERT_TRUE(createDataFolders(data, data + "Captures/").isEmpty());
    const QString png = data + "Backgrounds/Default Imgur.png";
    const QString jpeg = data + "Backgrounds/Rodud Avaz EZU.jpg";
    writeFileAtomically(png, "edited");
    ASSERT_TRUE(writeStockBackgrounds(data));
    QFile f(png);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray stock = f.readAll();
    f.close();
    EXPECT_TRUE(stock.startsWith("\x89PNG"));

    // Atomic replacing makes a new file: a copy that is right keeps its inode; one of the same size with
    // other bytes is replaced.
    const auto inode = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t jpegInode = inode(jpeg);
    QByteArray changed = stock;
    changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 1);
    writeFileAtomically(png, changed);
    const ino_t changedInode = inode(png);
    ASSERT_TRUE(writeStockBackgrounds(data));
    EXPECT_EQ(inode(jpeg), jpegInode);
    EXPECT_NE(inode(png), changedInode);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), stock);
}

} // namespace

// One table spells the commands for the command line and a later start's message: each spelling reads back
// as its command, as a switch too, and only the keyboard display's folder button has none.
TEST(Commands, EverySpellingRoundTripsAndTheHotKeysMapInTheSettingsOrder) {
    QStringList spelled;
    for (const CommandSpelling &spelling : commandSpellings()) {
        const QString name = QString::fromUtf8(spelling.name.data(), qsizetype(spelling.name.size()));
        spelled << name;
        EXPECT_EQ(commandNamed(name), spelling.command) << name.toStdString();
        EXPECT_EQ(commandName(spelling.command), spelling.name);
        EXPECT_EQ(parseStartRequest({"--" + name}).command, spelling.command) << name.toStdString();
        EXPECT_FALSE(spelling.help.empty());
    }
    EXPECT_EQ(spelled, (QStringList{"capture-area", "capture-area-frozen", "capture-window", "pick-window",
                                    "paste", "select-files", "raise", "settings"}));
    EXPECT_EQ(commandName(Command::OpenCapturesFolder), "");
    for (const char *unknown : {"", "Capture-Area", "capture", "--paste", "open-captures-folder"})
        EXPECT_EQ(commandNamed(QString::fromLatin1(unknown)), std::nullopt) << unknown;

    const std::optional<Command> hotKeys[] = {
        std::nullopt,        Command::SelectFiles,         Command::CaptureArea,
        Command::PickWindow, Command::CaptureActiveWindow, Command::Paste,
        std::nullopt};
    for (int n = 0; n <= 6; ++n)
        EXPECT_EQ(hotKeyCommand(n), hotKeys[n]) << n;

    // A hot-key's event carries the id it was registered under; the id leads back to its number.
    HotKeyIds ids;
    EXPECT_EQ(ids.number(0), 0) << "no id before they are made";
    ids.create();
    for (int n = 1; n <= HotKeyIds::kCount; ++n)
        EXPECT_EQ(ids.number(ids.id(n)), n);
    EXPECT_EQ(ids.number(0), 0);
    EXPECT_EQ(ids.number(quint16(ids.id(5) + 1)), 0);
}
