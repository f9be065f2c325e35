#pragma once

#include "ledger/HistoryRecords.h"
#include "ledger/Order.h"
#include "ledger/SalesSummary.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class AppWindows;
class Defaults;
class LoginItemSettings;
class ReceiptRoll;
class StatusItem;

// The check and preview modes the application shell runs itself. Each writes
// its report or images to the temp folder (CheckReports) and ignores a failed
// write; none ends the process.
namespace CheckModes {

inline const QString soundsReport = QStringLiteral("vantrel-sounds-check.txt");
inline const QString lifecycleReport = QStringLiteral("coinpost-lifecycle-check.txt");
inline const QString milestonePreviewImage = QStringLiteral("coinpost-milestone-preview.png");
inline const QString achievementsImage = QStringLiteral("coinpost-achievements.png");
inline const QString soundsFailLine = QStringLiteral("FAIL: sound assets did not load.");
inline const QString lifecycleFailLine = QStringLiteral("FAIL: desktop lifecycle");

// MARK: Sound check ("--verify-sounds")

// A sound's length in seconds, decoded from its bytes; nothing when it cannot
// be decoded within `timeoutMs`.
QCoro::Task<std::optional<double>> soundDuration(QByteArray data, int timeoutMs = 10'000);
// Seconds in the shortest text that reads back to the same number, with at
// least one decimal ("1.28", "2.0").
QString secondsText(double seconds);
// The report line: PASS when both sounds loaded and each lasts longer than 0.2 s.
QString soundCheckLine(std::optional<double> sale, std::optional<double> removal);
// Measures the roll's two sounds and writes the report. Runs to its end after
// start-up has gone on.
QCoro::Task<> verifySounds(ReceiptRoll& roll);

// MARK: Lifecycle check ("--verify-lifecycle")

// What the lifecycle check works on.
struct LifecycleSubject {
    Defaults& defaults;
    StatusItem& statusItem;
    AppWindows& windows;
    LoginItemSettings& loginItems;
    // Reapplies the preferences, as the application does after a change.
    std::function<void()> applySettings;
};

// Hides and shows the tray icon, checks the activation policy follows, opens
// the settings window and reads the autostart entry, then puts the preference
// back exactly as it was and writes the report. Returns the line written.
QString verifyLifecycle(const LifecycleSubject& subject);
QString lifecyclePassLine(int loginItemStatus);

// MARK: Previews

// "--preview": a demonstration Stripe sale on the roll.
void previewSale(ReceiptRoll& roll, const Defaults& defaults);
// "--preview-milestone": a "10 SALES" milestone on the roll, also saved as an image.
void previewMilestone(ReceiptRoll& roll, const Defaults& defaults);
// "--preview-achievements": the eight milestone receipts as images and a sheet of all eight.
void previewAchievements(const Defaults& defaults);
// "--preview-analytics": a demonstration website summary on the roll.
void previewAnalytics(ReceiptRoll& roll);

// The eight milestone titles, in sheet order.
const QStringList& milestoneTitles();
// The milestones of the achievement sheet, labelled `service`.
std::vector<MilestoneReceipt> achievementMilestones(const QString& service);
// Where milestone `index` (0…7) sits on the sheet, top-left origin.
QRect sheetCell(int index);
inline constexpr QSize sheetSize { 1128, 860 };
// The sheet of `pictures` (one per milestone), on light grey.
QImage achievementSheet(const std::vector<QImage>& pictures);

// MARK: Homepage export ("--export-homepage <folder>")

// The demonstration sales, summaries and milestones of the product's web page.
std::vector<Order> homepageSales();
std::vector<SalesSummary> homepageSummaries();
std::vector<MilestoneReceipt> homepageMilestones();
// Writes their pictures, at four times their size, into `folder` (created when
// missing) under our own file names only. Returns the names written.
QStringList exportHomepage(const QString& folder);

} // namespace CheckModes
