// The roll check in this process: a run always ends with its one report line,
// also when the roll it drives goes away between its stages.
#include "CheckTestSupport.h"
#include "checks/RollCheck.h"
#include "core/Defaults.h"
#include "ledger/Order.h"
#include "ledger/Preferences.h"
#include "receipts/ReceiptView.h"
#include "receipts/roll/ReceiptRoll.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class RollCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        TilloryPreferences::registerDefaults();
        makeRoll();
    }
    void makeRoll()
    {
        roll = std::make_unique<ReceiptRoll>(
            Defaults::standard(), ReceiptRoll::Hooks {},
            QStringList { QStringLiteral("tillory"), QStringLiteral("--verify-roll") });
    }
    void TearDown() override
    {
        roll.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString reportPath() const { return temp.filePath(QStringLiteral("slipdock-roll-check.txt")); }
    QByteArray report() const
    {
        QFile file(reportPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no report)");
    }

    RollCheck::Subject subject()
    {
        RollCheck::Subject s;
        s.roll = roll.get();
        s.saleCount = [] { return std::size_t(0); };
        s.undoEnabled = [] { return false; };
        s.closeAllEnabled = [] { return false; };
        return s;
    }

    TemporaryTempFolder temp;
    std::unique_ptr<ReceiptRoll> roll;
};

// Gone while the run waits for its first stage, or for the next one.
TEST_F(RollCheckTest, TheRollGoingAwayMidRunEndsItWithTheFailLine)
{
    for (const bool firstStageRan : { false, true }) {
        if (!roll)
            makeRoll();
        for (const char* provider : { "Stripe", "Dodo Payments", "Polar" })
            roll->showTicket(new ReceiptView(Order::dummy(QString::fromLatin1(provider), Defaults::standard())));
        RollCheck::start(subject(), firstStageRan ? 0 : 60'000);
        // The first stage takes receipts off; the next waits for the tear-off to end.
        if (firstStageRan) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return roll->receipts().size() < 3; }, 10000));
        }
        EXPECT_FALSE(QFile::exists(reportPath()));

        roll.reset();
        EXPECT_EQ(report(), QByteArray("FAIL: roll, shadow or dismissal undo")) << firstStageRan;
        // Exactly one verdict: nothing of the run is left to write another.
        QFile::remove(reportPath());
        QTest::qWait(RollCheck::tearOffSettleMs + RollCheck::undoneTearOffSettleMs + 500);
        EXPECT_FALSE(QFile::exists(reportPath())) << firstStageRan;
    }
}

TEST_F(RollCheckTest, WithoutARollItFailsAtOnce)
{
    RollCheck::Subject s = subject();
    s.roll = nullptr;
    RollCheck::start(s);
    EXPECT_EQ(report(), QByteArray("FAIL: roll, shadow or dismissal undo"));
}

} // namespace
