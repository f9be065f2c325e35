/*
 * Builds the Receipt settings page and the two widgets it uses to pick a paper style. Each
 * PaperStyleTile is a checkable button holding a painted MiniatureReceipt, a selection mark and
 * two labels. A click calls chooseStyle, which stores the tile's name. showStyle then re-selects
 * whichever tile matches the stored style, so tile state always comes from the preference, not
 * from the click. The other cards bind segments, a picker, six check boxes and a switch to their
 * preference keys.
 */
#include "settings/pages/ReceiptPage.h"

#include "core/Defaults.h"
#include "ledger/Preferences.h"
#include "settings/AppTheme.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsCards.h"
#include "settings/pages/PageParts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace P = TilloryPreferences;

namespace {

// sizeHint and paintEvent share these constants, so the height reserved and the layout painted
// stay the same.
constexpr int miniatureWidth = 150;
constexpr int miniaturePadding = 12;
// 0.82 × 255 = 209.1, so the text is black at alpha 209.
const QColor miniatureText(0, 0, 0, qRound(0.82 * 255));

} // namespace

// MARK: - Miniature receipt

MiniatureReceipt::MiniatureReceipt(const QString& style, QWidget* parent)
    : QWidget(parent)
    , thermal_(style == QLatin1String("Thermal"))
{
    // Marked transparent to mouse events so that presses on the miniature reach the enclosing
    // tile.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor MiniatureReceipt::paperColour() const
{
    // Only the exact name "Thermal" gets warm off-white paper and monospaced type; any other name,
    // such as "Clean", is drawn plain white.
    return thermal_ ? QColor::fromRgbF(0.97f, 0.95f, 0.91f, 1.0f) : QColor(Qt::white);
}

QFont MiniatureReceipt::nameFont() const
{
    return thermal_ ? AppTheme::monospaced(12, QFont::Bold) : AppTheme::font(12, QFont::Bold);
}

QFont MiniatureReceipt::lineFont(bool bold) const
{
    const QFont::Weight weight = bold ? QFont::Bold : QFont::Normal;
    return thermal_ ? AppTheme::monospaced(9, weight) : AppTheme::font(9, weight);
}

QSize MiniatureReceipt::sizeHint() const
{
    // The line height comes from the bold font, the taller of the two used on that line, as in
    // paintEvent.
    const int nameHeight = QFontMetrics(nameFont()).height();
    const int lineHeight = QFontMetrics(lineFont(true)).height();
    // Padding 12, the name, a gap of 6, a 1-pixel rule, a gap of 6, one line and padding 12. With
    // a name height of 16 and a line height of 12, that is 12+16+6+1+6+12+12 = 65 by 150.
    return { miniatureWidth, miniaturePadding + nameHeight + 6 + 1 + 6 + lineHeight + miniaturePadding };
}

void MiniatureReceipt::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath paper;
    paper.addRoundedRect(QRectF(rect()), cornerRadius(), cornerRadius());
    painter.fillPath(paper, paperColour());

    const QRectF content = QRectF(rect()).adjusted(miniaturePadding, miniaturePadding, -miniaturePadding,
                                                   -miniaturePadding);
    painter.setPen(miniatureText);
    const QFont name = nameFont();
    const qreal nameHeight = QFontMetricsF(name).height();
    painter.setFont(name);
    painter.drawText(QRectF(content.left(), content.top(), content.width(), nameHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Tillory"));

    qreal y = content.top() + nameHeight + 6;
    // The rule is black at alpha qRound(0.15 × 255) = 38.
    painter.fillRect(QRectF(content.left(), y, content.width(), 1), QColor(0, 0, 0, qRound(0.15 * 255)));
    y += 1 + 6;

    const QFont plain = lineFont(false);
    const QFont bold = lineFont(true);
    const qreal lineHeight = QFontMetricsF(bold).height();
    // "Total" and the amount share one rectangle; the two alignments push them to opposite edges.
    const QRectF line(content.left(), y, content.width(), lineHeight);
    painter.setFont(plain);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Total"));
    painter.setFont(bold);
    painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("€49.00"));
}

// MARK: - Paper-style tile

PaperStyleTile::PaperStyleTile(const QString& name, const QString& detail, QWidget* parent)
    : QAbstractButton(parent)
    , name_(name)
{
    // Being checkable, a click toggles the tile before clicked fires. For example, clicking the
    // selected tile unchecks it, and then showStyle checks it again through setSelected.
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(name + QStringLiteral(" paper style"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(11);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    // The tile's name doubles as the miniature's style, so the Thermal tile shows the thermal
    // miniature.
    miniature_ = new MiniatureReceipt(name, this);
    top->addWidget(miniature_, 0, Qt::AlignVCenter);
    top->addStretch(1);
    mark_ = new SettingsSymbol(QStringLiteral("circle"), 15, AppTheme::faded(AppTheme::muted(), 0.4), 0, this);
    mark_->setAttribute(Qt::WA_TransparentForMouseEvents);
    top->addWidget(mark_, 0, Qt::AlignVCenter);
    layout->addLayout(top);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    for (QLabel* label : { settingsLabel(name, AppTheme::font(13, QFont::DemiBold), AppTheme::ink(), false, this),
                           settingsLabel(detail, AppTheme::font(10), AppTheme::muted(), false, this) }) {
        // Transparent so that clicks on the texts press the tile itself.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(label);
    }
    layout->addLayout(texts);
}

void PaperStyleTile::setSelected(bool selected)
{
    setChecked(selected);
    // The check state, the mark's symbol and its colour change together here. Calling setChecked
    // alone would leave the mark stale.
    mark_->setSymbol(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"));
    mark_->setColour(selected ? PageParts::accent() : AppTheme::faded(AppTheme::muted(), 0.4));
    update();
}

void PaperStyleTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const bool selected = isChecked();
    QPainterPath shape;
    shape.addRoundedRect(box, 12, 12);
    painter.fillPath(shape, selected ? AppTheme::selection() : AppTheme::surface());
    if (isDown())
        painter.fillPath(shape, AppTheme::faded(AppTheme::ink(), 0.03));

    const qreal line = selected ? 1.5 : 1.0;
    // The focus ring is drawn only when the window records keyboard focus changes, so focus from a
    // mouse click shows no ring.
    const bool keyboardFocus = hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
    const QColor edge = keyboardFocus ? AppTheme::headline() : selected ? PageParts::accent() : AppTheme::border();
    const qreal width = keyboardFocus ? 2.0 : line;
    painter.setPen(QPen(edge, width));
    painter.setBrush(Qt::NoBrush);
    // The stroke is inset by half its width and the radius shrunk to match. A 2.0 focus ring, for
    // example, is drawn 1 in from the edge with radius 11, so it stays inside the tile.
    painter.drawRoundedRect(box.adjusted(width / 2, width / 2, -width / 2, -width / 2), 12 - width / 2, 12 - width / 2);

    // The miniature's soft shadow (black at 8 %, about 5 wide, 3 down), drawn
    // here because it spills outside the miniature's own rectangle.
    const QRectF paper = QRectF(miniature_->geometry()).translated(0, 3);
    const qreal radius = miniature_->cornerRadius();
    painter.setPen(Qt::NoPen);
    constexpr int steps = 5;
    for (int i = steps; i >= 1; --i) {
        QPainterPath halo;
        halo.addRoundedRect(paper.adjusted(-i, -i, i, i), radius + i, radius + i);
        // Each of the five rings is black at alpha qRound(255 × 0.08 / 5) = 4. The rings overlap,
        // so the shadow is darker near the paper and fades over about 5 pixels.
        painter.fillPath(halo, QColor(0, 0, 0, qRound(255 * 0.08 / steps)));
    }
}

// MARK: - Page

SettingsOptions ReceiptPage::positionOptions()
{
    SettingsOptions options;
    for (const char* position : { "Left", "Center", "Right" })
        options.append({ QString::fromLatin1(position), QString::fromLatin1(position) });
    return options;
}

SettingsOptions ReceiptPage::currencyOptions()
{
    SettingsOptions options;
    // The currency code is both label and stored value.
    for (const char* code : { "EUR", "USD", "GBP", "CZK", "JPY", "CHF", "CAD", "AUD" })
        options.append({ QString::fromLatin1(code), QString::fromLatin1(code) });
    return options;
}

ReceiptPage::ReceiptPage(Defaults& defaults, LoginItemSettings*, QWidget* parent)
    : QWidget(parent)
    , defaults_(defaults)
{
    QVBoxLayout* stack = PageParts::pageStack(this, 18);

    // Paper style: two tiles sharing the row, no card around them.
    auto* paper = new QWidget(this);
    QVBoxLayout* paperLayout = columnLayout(paper, 10);
    paperLayout->addWidget(sectionLabel(QStringLiteral("Paper style"), paper));
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    const std::pair<const char*, const char*> styles[] = {
        { "Thermal", "Classic paper & mono type" },
        { "Clean", "Crisp paper & simple type" },
    };
    for (const auto& [name, detail] : styles) {
        auto* tile = new PaperStyleTile(QString::fromLatin1(name), QString::fromLatin1(detail), paper);
        // The tile pointer is captured so that each click passes that tile's own name to
        // chooseStyle.
        connect(tile, &QAbstractButton::clicked, this, [this, tile] { chooseStyle(tile->name()); });
        tiles->addWidget(tile, 1);
        tiles_.append(tile);
    }
    paperLayout->addLayout(tiles);
    stack->addWidget(paper);
    // Selects the tile matching the stored style before the page is first shown.
    showStyle();

    // Placement.
    auto* placement = new SettingsCard(QStringLiteral("Placement"), this);
    QWidget* positionRow = cardRow(placement);
    auto* positionLayout = static_cast<QHBoxLayout*>(positionRow->layout());
    positionLayout->addWidget(PageParts::symbolLabel(QStringLiteral("Position"),
                                                     QStringLiteral("rectangle.topthird.inset.filled"), positionRow));
    positionLayout->addStretch(1);
    position_ = new SettingsSegments(QStringLiteral("Position"), positionOptions(), positionRow);
    position_->setFixedWidth(230);
    bindSegments(position_, defaults_, P::receiptPosition);
    positionLayout->addWidget(position_);
    placement->addRow(positionRow);
    stack->addWidget(placement);

    // Default currency.
    auto* currency = new SettingsCard(QStringLiteral("Default currency"), this);
    QWidget* currencyRow = cardRow(currency);
    auto* currencyLayout = static_cast<QHBoxLayout*>(currencyRow->layout());
    currencyLayout->addWidget(
        settingsLabel(QStringLiteral("Default currency"), AppTheme::font(13), AppTheme::ink(), false, currencyRow));
    currencyLayout->addStretch(1);
    currency_ = new SettingsMenuPicker(QStringLiteral("Default currency"), currencyOptions(), currencyRow);
    currency_->setFixedWidth(100);
    bindPicker(currency_, defaults_, P::defaultCurrency);
    currencyLayout->addWidget(currency_);
    currency->addRow(currencyRow);
    currency->addRow(PageParts::cardCaption(
        QStringLiteral("Used for sample receipts. Real sales keep their original payment currency."), currency));
    stack->addWidget(currency);

    // Visible details: two equal columns filled row by row.
    auto* details = new SettingsCard(QStringLiteral("Visible details"), this);
    auto* grid = new QWidget(details);
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(16, 16, 16, 16);
    gridLayout->setVerticalSpacing(13);
    gridLayout->setColumnStretch(0, 1);
    gridLayout->setColumnStretch(1, 1);
    // Each title is paired with a pointer to its key, which is dereferenced when the check box is
    // bound.
    const std::pair<const char*, const QString*> checks[] = {
        { "Product", &P::showProduct },  { "Amount", &P::showAmount },     { "Country", &P::showCountry },
        { "Date & time", &P::showDate }, { "Customer", &P::showCustomer }, { "Provider", &P::showProvider },
    };
    int index = 0;
    for (const auto& [title, key] : checks) {
        auto* box = new SettingsCheckBox(QString::fromUtf8(title), grid);
        bindCheckBox(box, defaults_, *key);
        // index / 2 gives the row and index % 2 the column. For example, Date & time at index 3
        // lands in row 1, column 1, and Provider at index 5 in row 2, column 1.
        gridLayout->addWidget(box, index / 2, index % 2, Qt::AlignLeft);
        details_.append(box);
        ++index;
    }
    details->addRow(grid);
    stack->addWidget(details);

    // Motion.
    auto* motion = new SettingsCard(QStringLiteral("Motion"), this);
    auto* animationRow = new SwitchRow(QStringLiteral("Print animation"),
                                       QStringLiteral("Slide each new receipt into view."), QStringLiteral("printer"),
                                       motion);
    animation_ = animationRow->toggle();
    bindSwitch(animation_, defaults_, P::printAnimation);
    motion->addRow(animationRow);
    stack->addWidget(motion);
}

void ReceiptPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showStyle();
}

void ReceiptPage::chooseStyle(const QString& name)
{
    // The preference is written first so that showStyle, which reads only the store, selects the
    // clicked tile.
    defaults_.set(P::receiptStyle, name);
    showStyle();
}

void ReceiptPage::showStyle()
{
    // An unknown stored style selects no tile; the page never corrects it.
    const QString stored = defaults_.string(P::receiptStyle).value_or(QString());
    for (PaperStyleTile* tile : tiles_)
        tile->setSelected(tile->name() == stored);
}
