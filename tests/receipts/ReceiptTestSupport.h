/*
 * Test helpers for receipt rendering. The fixture builders return orders, sales summaries,
 * analytics reports and milestones filled with fixed sample values. render rasterises a receipt
 * through ReceiptPainter into an image, and inkIn counts dark pixels in a region of that image.
 * RecordingDevice and RecordingEngine capture each text item and image rectangle the painter emits
 * instead of drawing pixels, and drawnTexts and drawnImages return what they captured. find,
 * findIn, inBox, rightAligned and centred then check where those texts landed, in receipt points.
 */
#pragma once

#include "core/Decimal.h"
#include "ledger/HistoryRecords.h"
#include "ledger/Order.h"
#include "ledger/Preferences.h"
#include "ledger/SalesSummary.h"
#include "receipts/ReceiptContent.h"
#include "receipts/ReceiptPainter.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <vector>

namespace receipts_test {

// The text must parse, because the returned optional is dereferenced without a check.
inline Decimal dec(const char* text)
{
    return *Decimal::fromString(text);
}

// The options as an untouched installation reads them.
inline ReceiptOptions defaultOptions()
{
    ReceiptOptions options;
    options.style = QStringLiteral("Thermal");
    options.position = QStringLiteral("Center");
    options.product = true;
    options.amount = true;
    options.country = true;
    options.date = true;
    options.customer = false;
    options.provider = false;
    options.animation = true;
    options.privacy = false;
    return options;
}

// The time defaults to noon, so utc(2026, 10, 4) gives 12:00 UTC on that day.
inline QDateTime utc(int y, int m, int d, int h = 12, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC);
}

// Item i takes the name at i % 5, the count i + 1 and the amount 10.50, so the default three items
// have counts 1, 2 and 3. More than five items reuse names.
inline Order sampleOrder(int items = 3)
{
    Order order;
    order.project = QStringLiteral("Acme Studio");
    order.customer = QStringLiteral("jane@example.com");
    order.countryCode = QStringLiteral("SK");
    order.number = QStringLiteral("#1234-5678");
    order.vatRate = dec("0.20");
    order.date = utc(2026, 10, 4, 9, 30);
    order.provider = QStringLiteral("Stripe");
    const char* names[] = { "Pro licence", "Team seat", "Support plan", "Extra", "More" };
    for (int i = 0; i < items; ++i)
        order.items.push_back({ QString::fromLatin1(names[i % 5]), i + 1, dec("10.50") });
    order.motivation = QStringLiteral("Keep shipping. Keep growing.");
    order.currency = QStringLiteral("EUR");
    return order;
}

inline SalesSummary sampleSummary(SummaryPeriod period = SummaryPeriod::daily)
{
    SalesSummary s;
    s.period = period;
    s.date = utc(2026, 10, 4, 0, 0);
    s.sales = 1234;
    s.revenue = dec("6958.40");
    s.users = 27;
    s.growth = { 12, -8, 5, 23 };
    s.service = QStringLiteral("Acme Studio");
    s.currency = QStringLiteral("EUR");
    s.providers = { QStringLiteral("Stripe") };
    s.grossPaid = dec("8512.00");
    s.taxCollected = dec("1420.60");
    s.refunded = dec("133.00");
    std::vector<double> bars;
    // The bar count follows the period: 24 for daily, 7 for weekly, 31 for monthly, and 12 for any
    // other period.
    const int n = period == SummaryPeriod::daily ? 24
        : period == SummaryPeriod::weekly        ? 7
        : period == SummaryPeriod::monthly       ? 31
                                                 : 12;
    for (int i = 0; i < n; ++i)
        bars.push_back(40 + 35 * ((i * 7) % 11) + (i == n - 1 ? 60 : 0));
    s.chartValues = bars;
    return s;
}

inline AnalyticsDailyReport sampleReport(const QString& day = QStringLiteral("Yesterday"))
{
    AnalyticsDailyReport r;
    r.domain = QStringLiteral("acme.example");
    r.day = day;
    r.timeZone = QStringLiteral("Europe/Paris");
    r.users = 150;
    r.sessions = 1980;
    r.pageViews = 4321;
    r.engagementRate = 0.55;
    // The four previous-period values are set beside the current ones so comparisons have figures
    // to work from.
    r.previous = { 100, 2000, 4321, 0.50 };
    r.pages = { { QStringLiteral("/"), 2100 },
                { QStringLiteral("/pricing"), 930 },
                { QStringLiteral("/blog/launch"), 410 } };
    r.channels = { { QStringLiteral("Organic Search"), 900 },
                   { QStringLiteral("Direct"), 700 },
                   { QStringLiteral("Referral"), 380 } };
    r.fetchedAt = utc(2026, 7, 15, 7, 5);
    return r;
}

inline MilestoneReceipt sampleMilestone(const QString& title = QStringLiteral("FIRST SALE"))
{
    MilestoneReceipt m;
    m.title = title;
    m.detail = QStringLiteral("Your very first sale. The start of something.");
    m.date = utc(2026, 10, 4, 9, 30);
    m.sales = 1;
    m.revenue = dec("49");
    m.currency = QStringLiteral("EUR");
    m.service = QStringLiteral("Acme Studio");
    return m;
}

// Renders a receipt at `scale` pixels per point.
inline QImage render(const ReceiptContent& content, const ReceiptOptions& options, double scale = 2,
                     bool tornTop = false)
{
    const double height = content.height(options);
    // The image is 270 points wide, times scale, and as tall as the content reports for these
    // options. qCeil rounds up, so at scale 2 the width is 540 pixels.
    QImage image(qCeil(270 * scale), qCeil(height * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    // The transparent fill keeps unpainted pixels out of inkIn, whose alpha test rejects them.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    ReceiptPainter::paint(painter, content, QSizeF(270, height), tornTop, options);
    // Painting is ended before the image is returned, so every drawing is finished.
    painter.end();
    return image;
}

// Number of dark, opaque pixels ("ink") inside a box given in points.
inline int inkIn(const QImage& image, const QRectF& box, double scale = 2, int threshold = 140)
{
    // The point box is scaled to pixels and widened by toAlignedRect to cover partly touched
    // pixels. It is then clipped to the image so the loops never leave its bounds.
    const QRect pixels = QRectF(box.x() * scale, box.y() * scale, box.width() * scale, box.height() * scale)
                             .toAlignedRect()
                             .intersected(image.rect());
    int count = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        // Reading the scan line as QRgb relies on a 32-bit image format, such as the one render
        // creates.
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QRgb c = line[x];
            // A pixel counts only when it is nearly opaque and darker than threshold on the gray
            // scale.
            if (qAlpha(c) > 200 && qGray(c) < threshold)
                ++count;
        }
    }
    return count;
}

// One piece of text as the painter handed it to the paint engine: the string and
// its baseline origin and advance in receipt points.
struct DrawnText {
    QString text;
    QPointF origin;
    double width = 0;
    double size = 0; // font pixel size
    QString family;
    int weight = 0;
    QColor colour;
    // The line the text sets: its advance by the font's ascent and descent.
    QRectF box;
    // What the painter's clip leaves of the page, when it clips.
    std::optional<QRectF> clip;
};

// It claims every feature, so the painter passes it text items and images directly. It records
// them in device coordinates instead of drawing them.
class RecordingEngine : public QPaintEngine {
public:
    RecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    // Only the transform and the pen are kept. The draw calls need them to map positions and to
    // record each text's colour.
    void updateState(const QPaintEngineState& state) override
    {
        if (state.state() & QPaintEngine::DirtyTransform)
            transform = state.transform();
        if (state.state() & QPaintEngine::DirtyPen)
            pen = state.pen();
    }
    // Pixmaps, polygons and paths are dropped, so only text items and images are recorded.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
    void drawImage(const QRectF& r, const QImage&, const QRectF&, Qt::ImageConversionFlags) override
    {
        images.push_back(transform.mapRect(r));
    }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { }
    void drawPath(const QPainterPath&) override { }
    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        DrawnText drawn;
        drawn.text = item.text();
        drawn.origin = transform.map(p);
        drawn.width = item.width();
        // pixelSize is -1 when the font was set in points, so the point size is used in that case.
        drawn.size = item.font().pixelSize() > 0 ? item.font().pixelSize() : item.font().pointSizeF();
        drawn.family = item.font().family();
        drawn.weight = item.font().weight();
        drawn.colour = pen.color();
        // The metrics are taken on the painter's device, so the device's dpi changes the ascent
        // and descent in the box.
        const QFontMetricsF fm(item.font(), painter()->device());
        // The box runs from the baseline up by the ascent, and its height is the ascent plus the
        // descent. It is mapped through the current transform, like the origin.
        drawn.box = transform.mapRect(QRectF(p.x(), p.y() - fm.ascent(), item.width(), fm.ascent() + fm.descent()));
        if (painter()->hasClipping())
            drawn.clip = transform.mapRect(painter()->clipBoundingRect());
        texts.push_back(drawn);
    }
    Type type() const override { return QPaintEngine::User; }

    QTransform transform;
    QPen pen;
    std::vector<DrawnText> texts;
    std::vector<QRectF> images;
};

// It reports a fixed 270 by 1000 page with the dpi it was given, and it hands out its own engine.
// The engine is mutable because paintEngine is const.
class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(int dpi = 72)
        : dpi(dpi)
    {
    }
    QPaintEngine* paintEngine() const override { return &engine; }
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return 270;
        case PdmHeight:
            return 1000;
        case PdmWidthMM:
            return 95;
        case PdmHeightMM:
            return 353;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return dpi;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        // Any metric not listed reports 0.
        return 0;
    }
    mutable RecordingEngine engine;
    int dpi;
};

// Every text a receipt draws, in drawing order.
inline std::vector<DrawnText> drawnTexts(const ReceiptContent& content, const ReceiptOptions& options,
                                         bool tornTop = false, int dpi = 72)
{
    RecordingDevice device(dpi);
    {
        // The painter lives in an inner scope, so it is destroyed and painting ends before the
        // recorded texts are returned.
        QPainter painter(&device);
        ReceiptPainter::paint(painter, content, QSizeF(270, content.height(options)), tornTop, options);
    }
    return device.engine.texts;
}

inline std::vector<QRectF> drawnImages(const ReceiptContent& content, const ReceiptOptions& options)
{
    // The device keeps the default dpi and the top is never torn. Image rectangles come back in
    // device coordinates.
    RecordingDevice device;
    {
        QPainter painter(&device);
        ReceiptPainter::paint(painter, content, QSizeF(270, content.height(options)), false, options);
    }
    return device.engine.images;
}

// Returns the first recorded text equal to text, or nullopt when none matches.
inline std::optional<DrawnText> find(const std::vector<DrawnText>& texts, const QString& text)
{
    for (const DrawnText& drawn : texts) {
        if (drawn.text == text)
            return drawn;
    }
    return std::nullopt;
}

// Declared here so findIn can call it before its definition below.
inline bool inBox(const struct DrawnText& drawn, const QRectF& box);

// The first drawing of `text` that lies in `box`.
inline std::optional<DrawnText> findIn(const std::vector<DrawnText>& texts, const QString& text, const QRectF& box)
{
    for (const DrawnText& drawn : texts) {
        if (drawn.text == text && inBox(drawn, box))
            return drawn;
    }
    return std::nullopt;
}

// Whether a text item of `drawn` lies in `box`: its baseline between the box's
// top and bottom and its ink between the box's left and right edges.
inline bool inBox(const DrawnText& drawn, const QRectF& box)
{
    // There is a tolerance of 0.75 points. The top is exclusive and the bottom inclusive. With a
    // box from 100 to 120, a baseline at 120.5 passes and one at 100 fails. With a left edge of
    // 10, an origin at 9.5 still passes.
    constexpr double slack = 0.75;
    return drawn.origin.y() > box.top() && drawn.origin.y() <= box.bottom() + slack
        && drawn.origin.x() >= box.left() - slack && drawn.origin.x() + drawn.width <= box.right() + slack;
}

inline bool rightAligned(const DrawnText& drawn, const QRectF& box)
{
    // The text's right end, origin plus width, must lie within 0.75 of the box's right edge. An
    // origin at 200 with width 69.5 ends 0.5 short of 270, so it counts.
    return std::abs(drawn.origin.x() + drawn.width - box.right()) < 0.75;
}

inline bool centred(const DrawnText& drawn, const QRectF& box)
{
    // The text's midpoint must lie within 0.75 of the box centre. With a box from 0 to 270, an
    // origin at 100 and width 70 gives 135, which is exactly the centre.
    return std::abs(drawn.origin.x() + drawn.width / 2 - box.center().x()) < 0.75;
}

} // namespace receipts_test
