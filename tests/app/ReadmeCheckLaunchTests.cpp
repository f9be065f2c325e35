// Every check launch README.md promises, run as the real program in an empty
// home: it quits on SIGTERM as from its menu and leaves the user's settings,
// history, receipt queue and autostart entry untouched. The options come from
// the README's own table, so the page and the test cannot drift apart.
#include "ProgramRun.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QRegularExpression>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

struct CheckLaunch {
    QString option;
    // What the README says it leaves in the temp folder, by exact name; names
    // with wildcards or alternatives are left out.
    QStringList files;
};

void PrintTo(const CheckLaunch& c, std::ostream* out)
{
    *out << c.option.toStdString();
}

// The repository's README.md, as the build copied it.
const char* const readmePath = TILLORY_README;

// The table under "### Check launches": options in its first column, the files
// they leave in its last.
std::vector<CheckLaunch> readmeCheckLaunches()
{
    QFile readme(QString::fromUtf8(readmePath));
    if (!readme.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    static const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    std::vector<CheckLaunch> launches;
    bool inTable = false;
    for (const QString& line : QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('#')))
            inTable = line.trimmed() == QLatin1String("### Check launches");
        const QStringList cells = line.split(QLatin1Char('|'));
        if (!inTable || !line.startsWith(QLatin1Char('|')) || cells.size() < 4)
            continue;
        QStringList files;
        for (const QRegularExpressionMatch& match : code.globalMatch(cells[cells.size() - 2])) {
            const QString name = match.captured(1);
            if (!name.contains(QRegularExpression(QStringLiteral("[*?{\\[]"))))
                files.append(name);
        }
        for (const QRegularExpressionMatch& match : code.globalMatch(cells[1])) {
            if (match.captured(1).startsWith(QLatin1String("--")))
                launches.push_back({ match.captured(1), files });
        }
    }
    return launches;
}

std::string caseName(const ::testing::TestParamInfo<CheckLaunch>& info)
{
    return info.param.option.mid(2).replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
}

template <typename Reply>
std::unique_ptr<Reply, decltype(&std::free)> adopt(Reply* reply)
{
    return { reply, &std::free };
}

// Whether `window` or a window below it is mapped and belongs to process `pid`.
bool showsWindowOf(xcb_connection_t* connection, xcb_atom_t pidAtom, xcb_window_t window, qint64 pid)
{
    const auto attributes = adopt(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return false;
    const auto owner = adopt(xcb_get_property_reply(
        connection, xcb_get_property(connection, false, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (owner && owner->format == 32 && xcb_get_property_value_length(owner.get()) == 4
        && *static_cast<const quint32*>(xcb_get_property_value(owner.get())) == pid)
        return true;
    const auto tree = adopt(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    if (!tree)
        return false;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int index = 0; index < xcb_query_tree_children_length(tree.get()); ++index) {
        if (showsWindowOf(connection, pidAtom, children[index], pid))
            return true;
    }
    return false;
}

// Whether process `pid` has a window on the test's display: it is past the
// start-up step that runs the options.
bool showsWindow(qint64 pid)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    const QByteArray name("_NET_WM_PID");
    const auto atom = adopt(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, true, static_cast<quint16>(name.size()), name.constData()), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    return showsWindowOf(connection, atom->atom, root, pid);
}

// Everything below the run's home but its temp folder, the runtime folder and
// the cache (the sound libraries keep theirs there), relative and sorted.
std::string usersEntries(const QString& home)
{
    QStringList entries;
    QDirIterator it(home, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = QDir(home).relativeFilePath(it.next());
        const QString top = entry.section(QLatin1Char('/'), 0, 0);
        if (top != QLatin1String("tmp") && top != QLatin1String("run") && top != QLatin1String("cache"))
            entries.append(entry);
    }
    entries.sort();
    return entries.join(QStringLiteral(", ")).toStdString();
}

TEST(ReadmeCheckTable, NamesTheCheckLaunches)
{
    // Without it, no case below would run at all.
    EXPECT_FALSE(readmeCheckLaunches().empty()) << "no table under \"### Check launches\" in " << readmePath;
}

class ReadmeCheckLaunchTest : public ::testing::TestWithParam<CheckLaunch> {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display";
    }
};

TEST_P(ReadmeCheckLaunchTest, LeavesTheUsersFilesAlone)
{
    const CheckLaunch& c = GetParam();
    ProgramRun run({ c.option });
    ASSERT_TRUE(run.process.waitForStarted());
    for (const QString& file : c.files)
        ASSERT_TRUE(run.waitFor(run.tempFile(file))) << file.toStdString() << " was not written";
    // A launch that leaves nothing has run its option once it shows a window:
    // the signal below is handled only after that start-up step has ended.
    if (c.files.isEmpty()) {
        const qint64 pid = run.process.processId();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return run.process.state() == QProcess::NotRunning || showsWindow(pid); }, 60000));
    }
    ASSERT_EQ(run.process.state(), QProcess::Running) << "ended by itself";

    // A check launch quits as from its menu; an ordinary launch is killed by the signal.
    run.process.terminate();
    ASSERT_TRUE(run.process.waitForFinished(10000)) << "still running";
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0);
    // No preferences, history, receipt queue or autostart entry, under the XDG
    // folders or the home's own.
    // The folders an empty home starts with, still empty.
    EXPECT_EQ(usersEntries(run.home.path()), "config, data, state");
}

INSTANTIATE_TEST_SUITE_P(Readme, ReadmeCheckLaunchTest, ::testing::ValuesIn(readmeCheckLaunches()), caseName);

} // namespace
