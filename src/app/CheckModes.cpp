/*
 * Implements the check and preview modes: a polled sound-length check, a lifecycle check that
 * toggles the tray preference and restores it, receipt previews on the roll, and a homepage image
 * export. Demonstration data comes from fixed rows and the milestone() helper, which stamps the
 * current time and EUR. Pictures are rendered from ReceiptView and encoded as PNG by CheckReports,
 * at scale 2 for previews and 4 for the homepage. The sound check is a coroutine that only writes
 * its report if the roll still exists after its waits.
 */
#include "CheckModes.h"

#include "app/AppUpdates.h"
#include "app/AppWindows.h"
#include "app/StatusItem.h"
#include "checks/AnalyticsChecks.h"
#include "checks/CheckReports.h"
#include "core/Clock.h"
#include "core/Defaults.h"
#include "ledger/LoginItemSettings.h"
#include "ledger/Preferences.h"
#include "platform/Autostart.h"
#include "receipts/ReceiptAssets.h"
#include "receipts/ReceiptView.h"
#include "receipts/roll/AudioBackend.h"
#include "receipts/roll/ReceiptRoll.h"

#include <QDir>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QSystemTrayIcon>

#include <QCoroTimer>

#include <chrono>
#include <map>

namespace CheckModes {

namespace {

    // Previews are drawn as a high-density screen shows them: two pixels a point.
    constexpr qreal previewScale = 2.0;
    // The product's web page shows them at four.
    constexpr qreal homepageScale = 4.0;

    Decimal number(const char* text)
    {
        // The optional is dereferenced unchecked, so callers pass only fixed literals that parse,
        // such as "0.2" and "49".
        return *Decimal::fromString(text);
    }

    MilestoneReceipt milestone(const QString& title, const QString& detail, std::int64_t sales, const Decimal& revenue,
                               const QString& service)
    {
        MilestoneReceipt m;
        m.title = title;
        m.detail = detail;
        // Every milestone is dated at the moment it is built, so repeated runs give different
        // dates.
        m.date = Clock::now();
        m.sales = sales;
        m.revenue = revenue;
        m.currency = QStringLiteral("EUR");
        m.service = service;
        return m;
    }

} // namespace

// MARK: Sound check

QCoro::Task<std::optional<double>> soundDuration(QByteArray data, int timeoutMs)
{
    AudioBackend* backend = AudioBackend::shared();
    // Empty bytes, for example from a resource that could not be read, or a missing audio backend
    // give nothing at once, without waiting.
    if (data.isEmpty() || !backend)
        co_return std::nullopt;
    const std::unique_ptr<SoundDecoding> decoding = backend->decode(data);

    // The decoder reports through the event loop: look in now and then, without
    // blocking the application.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The loop polls every 20 ms until the decode finishes, fails or reaches the deadline; with
    // the default 10,000 ms that is at most about 500 polls.
    while (!decoding->finished() && !decoding->failed() && std::chrono::steady_clock::now() < deadline)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    const double seconds = decoding->seconds();
    // A decode that timed out, failed or reported zero or a negative length all count as no
    // result.
    if (!decoding->finished() || decoding->failed() || seconds <= 0)
        co_return std::nullopt;
    co_return seconds;
}

QString secondsText(double seconds)
{
    QString text = QString::number(seconds, 'g', QLocale::FloatingPointShortest);
    // The shortest form of 2.0 is "2", so ".0" is added to give "2.0". "1.28" already has a point,
    // and an exponent form such as "1e-05" is left alone.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString soundCheckLine(std::optional<double> sale, std::optional<double> removal)
{
    // The bound is strict: a sound of exactly 0.2 s fails, as does a missing length for either
    // sound.
    if (!sale || !removal || *sale <= 0.2 || *removal <= 0.2)
        return soundsFailLine;
    return QStringLiteral("PASS: ka-ching sale and original removal sounds load. Sale: ") + secondsText(*sale)
        + QStringLiteral("s, removal: ") + secondsText(*removal) + QStringLiteral("s.");
}

QCoro::Task<> verifySounds(ReceiptRoll& roll)
{
    // The roll can be destroyed during the awaits below; this guard then ends the check without
    // writing a report.
    QPointer<ReceiptRoll> self(&roll);
    std::optional<double> sale;
    std::optional<double> removal;
    // Only sounds the roll could load count; their length is read from the same files.
    if (roll.saleSound() && roll.removeSound()) {
        sale = co_await soundDuration(
            ReceiptAssets::resourceData(QStringLiteral("sale"), QStringLiteral("mp3"), QStringLiteral("Sounds"))
                .value_or(QByteArray()));
        removal = co_await soundDuration(
            ReceiptAssets::resourceData(QStringLiteral("remove"), QStringLiteral("wav"), QStringLiteral("Sounds"))
                .value_or(QByteArray()));
    }
    if (!self)
        co_return;
    CheckReports::writeTemp(soundsReport, soundCheckLine(sale, removal).toUtf8());
}

// MARK: Lifecycle check

QString lifecyclePassLine(int loginItemStatus)
{
    return QStringLiteral("PASS: system tray visibility, taskbar activation policy, reopening Settings and actual "
                          "login-item status (")
        + QString::number(loginItemStatus) + QStringLiteral("). Login registration was not changed.");
}

QString verifyLifecycle(const LifecycleSubject& subject)
{
    Defaults& defaults = subject.defaults;
    QSystemTrayIcon* icon = subject.statusItem.icon();
    AppWindows& windows = subject.windows;
    const QString& key = TilloryPreferences::showInMenuBar;
    // The stored state is recorded first, so the key can be restored to exactly how it was,
    // including not being stored at all.
    const bool wasStored = defaults.isStored(key);
    const QVariant storedValue = wasStored ? defaults.value(key) : QVariant();

    // With the icon preference off, the icon must be hidden and the policy must become regular.
    defaults.set(key, false);
    subject.applySettings();
    const bool hides = icon && !icon->isVisible()
        && windows.activationPolicy() == AppWindows::ActivationPolicy::regular;

    // Turning it back on must show the icon and restore the accessory policy.
    defaults.set(key, true);
    subject.applySettings();
    const bool shows = icon && icon->isVisible()
        && windows.activationPolicy() == AppWindows::ActivationPolicy::accessory;

    bool reopens = false;
    // Reopening is only tried once both switches behaved, so a failed toggle never leaves a
    // settings window open.
    if (hides && shows) {
        windows.showSettings();
        reopens = windows.settingsWindow() && windows.settingsWindow()->isVisible();
    }

    // Back exactly as it was: an unstored key stays unstored.
    if (wasStored)
        defaults.set(key, storedValue);
    else
        defaults.remove(key);
    subject.applySettings();
    // Login items are refreshed after the preference is restored, so the approval comparison below
    // reads fresh state.
    subject.loginItems.refresh();

    // The entry is only read, never written.
    const int status = static_cast<int>(Autostart().status());
    const bool approvalAgrees = subject.loginItems.needsApproval()
        == (status == static_cast<int>(Autostart::Status::RequiresApproval));
    // PASS needs all four results; any single failure writes the fixed fail line.
    const QString line = hides && shows && reopens && approvalAgrees ? lifecyclePassLine(status) : lifecycleFailLine;
    CheckReports::writeTemp(lifecycleReport, line.toUtf8());
    return line;
}

// MARK: Previews

void previewSale(ReceiptRoll& roll, const Defaults& defaults)
{
    roll.showTicket(new ReceiptView(Order::dummy(QStringLiteral("Stripe"), defaults)));
}

void previewMilestone(ReceiptRoll& roll, const Defaults& defaults)
{
    auto* view = new ReceiptView(milestone(QStringLiteral("10 SALES"), QStringLiteral("Ten reasons to keep building."),
                                           10, Decimal(490), SalesSummary::currentService(defaults)));
    roll.showTicket(view);
    // The same view placed on the roll is rendered to PNG at the preview scale.
    CheckReports::writeTemp(milestonePreviewImage, CheckReports::png(view->renderedPaper(previewScale)));
}

void previewAnalytics(ReceiptRoll& roll)
{
    roll.showTicket(new ReceiptView(AnalyticsChecks::sample().summary()));
}

const QStringList& milestoneTitles()
{
    static const QStringList titles {
        QStringLiteral("FIRST SALE"),
        QStringLiteral("10 SALES"),
        QStringLiteral("100 SALES"),
        QStringLiteral("\u20AC1K EARNED"),
        QStringLiteral("FIRST INTERNATIONAL SALE"),
        QStringLiteral("10 COUNTRIES"),
        QStringLiteral("BEST DAY"),
        QStringLiteral("BEST WEEK"),
    };
    return titles;
}

std::vector<MilestoneReceipt> achievementMilestones(const QString& service)
{
    std::vector<MilestoneReceipt> milestones;
    // All eight milestones share the same detail, 100 sales and 1000 revenue; only the titles
    // differ.
    for (const QString& title : milestoneTitles())
        milestones.push_back(
            milestone(title, QStringLiteral("Small moments. Real progress."), 100, Decimal(1000), service));
    return milestones;
}

QRect sheetCell(int index)
{
    // Two rows of four, the first four on top.
    return QRect(12 + 282 * (index % 4), index < 4 ? 12 : 436, 270, 412);
}

QImage achievementSheet(const std::vector<QImage>& pictures)
{
    // At scale 2 the sheet is 2256 × 1720 pixels; if it cannot be allocated, the null image is
    // returned as is.
    QImage sheet(sheetSize * previewScale, QImage::Format_ARGB32_Premultiplied);
    if (sheet.isNull())
        return sheet;
    // With this device pixel ratio the painter works in points, so the cells from sheetCell() map
    // onto sheetSize.
    sheet.setDevicePixelRatio(previewScale);
    sheet.fill(QColor::fromRgbF(0.92f, 0.92f, 0.92f));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // At most eight pictures are drawn; a null picture leaves its cell plain grey.
    for (size_t index = 0; index < pictures.size() && index < 8; ++index) {
        if (!pictures[index].isNull())
            painter.drawImage(QRectF(sheetCell(static_cast<int>(index))), pictures[index]);
    }
    return sheet;
}

void previewAchievements(const Defaults& defaults)
{
    std::vector<QImage> pictures;
    // Each milestone is rendered once; that picture is both saved on its own under its artwork ID
    // and reused for the sheet.
    for (const MilestoneReceipt& m : achievementMilestones(SalesSummary::currentService(defaults))) {
        const ReceiptView view(m);
        const QImage picture = view.renderedPaper(previewScale);
        CheckReports::writeTemp(QStringLiteral("coinpost-") + m.artworkID() + QStringLiteral(".png"),
                                CheckReports::png(picture));
        pictures.push_back(picture);
    }
    CheckReports::writeTemp(achievementsImage, CheckReports::png(achievementSheet(pictures)));
}

// MARK: Homepage export

std::vector<Order> homepageSales()
{
    // Three fixed rows give three demonstration sales with identical buyer, country, VAT and
    // currency.
    const std::tuple<const char*, const char*, const char*> rows[] = {
        { "Tiny Studio", "Studio Pro", "49" },
        { "Pixel Workshop", "Icon Pack", "24" },
        { "Indie Tools", "Builder Monthly", "19" },
    };
    std::vector<Order> sales;
    for (const auto& [project, item, price] : rows) {
        Order order;
        order.project = QString::fromUtf8(project);
        order.customer = QStringLiteral("hello@example.com");
        order.countryCode = QStringLiteral("SK");
        order.number = QStringLiteral("DEMO");
        order.vatRate = number("0.2");
        order.date = Clock::now();
        order.provider = QStringLiteral("Stripe");
        order.items = { Order::Item { QString::fromUtf8(item), 1, number(price) } };
        order.motivation = QStringLiteral("Progress looks good on paper.");
        order.currency = QStringLiteral("EUR");
        order.taxEstimated = false;
        order.batchCount = 1;
        order.isRefund = false;
        sales.push_back(order);
    }
    return sales;
}

std::vector<SalesSummary> homepageSummaries()
{
    std::vector<SalesSummary> summaries;
    for (SummaryPeriod period : { SummaryPeriod::daily, SummaryPeriod::weekly, SummaryPeriod::monthly }) {
        SalesSummary summary = SalesSummary::dummy(period);
        summary.service = QStringLiteral("Tiny Studio");
        summaries.push_back(summary);
    }
    return summaries;
}

std::vector<MilestoneReceipt> homepageMilestones()
{
    // The figures pair with milestoneTitles() by index; eight pairs for eight titles, in the same
    // order.
    const std::pair<std::int64_t, std::int64_t> figures[] = {
        { 1, 49 }, { 10, 490 }, { 100, 4900 }, { 24, 1000 }, { 10, 490 }, { 100, 4900 }, { 16, 784 }, { 83, 2418 },
    };
    std::vector<MilestoneReceipt> milestones;
    for (int index = 0; index < milestoneTitles().size(); ++index) {
        milestones.push_back(milestone(milestoneTitles()[index], QStringLiteral("Small moments. Real progress."),
                                       figures[index].first, Decimal(figures[index].second),
                                       QStringLiteral("Tiny Studio")));
    }
    return milestones;
}

QStringList exportHomepage(const QString& folder)
{
    QStringList written;
    // An empty folder writes nothing and returns an empty list.
    if (folder.isEmpty())
        return written;
    // A folder that cannot be made only makes the writes below fail.
    QDir().mkpath(folder);
    // A name is listed only when its picture encoded to non-empty PNG bytes and the write
    // succeeded.
    auto save = [&](const QString& name, const ReceiptView& view) {
        const QByteArray bytes = CheckReports::png(view.renderedPaper(homepageScale));
        if (!bytes.isEmpty() && CheckReports::writeInto(folder, name, bytes))
            written.append(name);
    };
    const std::vector<Order> sales = homepageSales();
    for (size_t index = 0; index < sales.size(); ++index)
        save(QStringLiteral("sale-%1.png").arg(index), ReceiptView(sales[index]));
    for (const SalesSummary& summary : homepageSummaries())
        save(QStringLiteral("summary-") + SummaryPeriods::rawValue(summary.period) + QStringLiteral(".png"),
             ReceiptView(summary));
    for (const MilestoneReceipt& m : homepageMilestones())
        save(QStringLiteral("achievement-") + m.artworkID() + QStringLiteral(".png"), ReceiptView(m));
    return written;
}

} // namespace CheckModes
