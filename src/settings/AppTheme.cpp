/*
 * Builds the shared colours, fonts, pop-up cards and tinted symbols. Each colour accessor builds
 * its value once in a function-local static, so the returned references stay valid. border,
 * selection and popupFrame are ink with its alpha scaled by faded. Fonts make sure the bundled
 * families are registered before a QFont names them. Symbols turn a dotted name into a file name
 * and render at device pixels.
 */
#include "settings/AppTheme.h"

#include "receipts/ReceiptAssets.h"
#include "receipts/ReceiptFonts.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWidget>
#include <QtMath>

namespace AppTheme {

namespace {

    QColor rgb(qreal r, qreal g, qreal b)
    {
        return QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
    }

    QString symbolFile(const QString& name)
    {
        // Dots become dashes, so "chevron.down" is looked up as "chevron-down".
        QString file = name;
        file.replace(QLatin1Char('.'), QLatin1Char('-'));
        return file;
    }

    // A bundled family at a whole pixel size (at least 1).
    QFont bundledFont(QString (*family)(), QFont::StyleHint hint, qreal size, QFont::Weight weight)
    {
        ReceiptFonts::ensureRegistered();
        QFont f(family());
        f.setStyleHint(hint);
        // Sizes are rounded to whole pixels and never go below 1: 12.5 gives 13, 0.3 gives 1.
        f.setPixelSize(qMax(1, qRound(size)));
        f.setWeight(weight);
        return f;
    }

} // namespace

const QColor& headline()
{
    static const QColor colour = rgb(36.0 / 255.0, 71.0 / 255.0, 1.0);
    return colour;
}

const QColor& ink()
{
    static const QColor colour = rgb(0.13, 0.14, 0.16);
    return colour;
}

const QColor& positive()
{
    static const QColor colour = rgb(0.2, 0.62, 0.36);
    return colour;
}

const QColor& muted()
{
    static const QColor colour = rgb(0.48, 0.49, 0.52);
    return colour;
}

const QColor& background()
{
    static const QColor colour(Qt::white);
    return colour;
}

const QColor& surface()
{
    static const QColor colour = rgb(0.975, 0.975, 0.977);
    return colour;
}

const QColor& border()
{
    // ink is opaque, so its alpha becomes 0.08.
    static const QColor colour = faded(ink(), 0.08);
    return colour;
}

const QColor& selection()
{
    static const QColor colour = faded(ink(), 0.05);
    return colour;
}

const QColor& attention()
{
    static const QColor colour(255, 149, 0);
    return colour;
}

const QColor& error()
{
    static const QColor colour(255, 59, 48);
    return colour;
}

const QColor& popupFrame()
{
    static const QColor colour = faded(ink(), 0.14);
    return colour;
}

void paintPopupCard(QPainter& painter, const QRectF& card)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The shadow: black at about 12 % under the card, fading out over 8
    // pixels and lying 3 lower, as light from above would cast it.
    constexpr int steps = 8;
    const QRectF shade = card.translated(0, 3);
    // Eight rounded rings are drawn, widest first, each 1 pixel larger than the next, at alpha
    // qRound(255 × 0.12 / 8) = 4. They overlap, so a point under the card gets all eight and the
    // outermost ring only one, which fades the shade outward.
    for (int i = steps; i >= 1; --i) {
        QPainterPath halo;
        halo.addRoundedRect(shade.adjusted(-i, -i, i, i), popupRadius + i, popupRadius + i);
        painter.fillPath(halo, QColor(0, 0, 0, qRound(255 * 0.12 / steps)));
    }
    QPainterPath shape;
    shape.addRoundedRect(card, popupRadius, popupRadius);
    // The card is painted over the part of the shadow it covers.
    painter.fillPath(shape, background());
    painter.setPen(QPen(popupFrame(), 1));
    // The frame is inset half a pixel so the 1-pixel pen lies on the card's outermost whole pixels
    // rather than straddling the edge.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), popupRadius - 0.5, popupRadius - 0.5);
    painter.restore();
}

void paintOpaquePopupCard(QPainter& painter, const QRectF& card)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing); // the half-pixel line covers exactly the edge pixels
    painter.fillRect(card, background());
    painter.setPen(QPen(popupFrame(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(card.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

QColor faded(QColor colour, qreal opacity)
{
    // The alphas multiply, so fading a 50 % colour by 0.5 gives 25 %.
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

QFont font(qreal size, QFont::Weight weight)
{
    return bundledFont(ReceiptFonts::proportionalFamily, QFont::SansSerif, size, weight);
}

QFont monospaced(qreal size, QFont::Weight weight)
{
    return bundledFont(ReceiptFonts::monospacedFamily, QFont::Monospace, size, weight);
}

QFont caption(QFont::Weight weight)
{
    return font(10, weight);
}

void applyWindowLook(QWidget* window, const QColor& accent)
{
    QPalette palette = window->palette();
    // All three groups get the same colours, so an inactive window looks like an active one. Only
    // disabled text changes, to ink at 45 %.
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        palette.setColor(group, QPalette::Window, background());
        palette.setColor(group, QPalette::Base, background());
        palette.setColor(group, QPalette::AlternateBase, surface());
        palette.setColor(group, QPalette::Button, background());
        palette.setColor(group, QPalette::Highlight, accent);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::Link, accent);
        palette.setColor(group, QPalette::ToolTipBase, background());
        palette.setColor(group, QPalette::ToolTipText, ink());
        palette.setColor(group, QPalette::PlaceholderText, faded(muted(), 0.85));
        palette.setColor(group, QPalette::Mid, border());
        const QColor text = group == QPalette::Disabled ? faded(ink(), 0.45) : ink();
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
    }
    window->setPalette(palette);
    window->setFont(font(13));
    window->setAutoFillBackground(true);
}

QPixmap symbol(const QString& name, qreal size, const QColor& colour, qreal devicePixelRatio)
{
    // Ratios below 1 are raised to 1. A size of 16 at ratio 1.5 asks for a 24-pixel image, and the
    // pixmap's ratio makes it draw as 16 logical pixels.
    const qreal ratio = qMax<qreal>(1.0, devicePixelRatio);
    const int pixels = qCeil(size * ratio);
    const QImage image = ReceiptAssets::symbolImage(symbolFile(name), pixels, colour);
    if (image.isNull())
        return {};
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

bool hasSymbol(const QString& name)
{
    return ReceiptAssets::resourcePath(symbolFile(name), QStringLiteral("svg"), QStringLiteral("icons")).has_value();
}

} // namespace AppTheme
