#pragma once

#include "settings/SettingsControls.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

class Defaults;
class LoginItemSettings;
class SettingsCheckBox;
class SettingsSwitch;
class SettingsSymbol;

// A small receipt drawn in a paper style: the product name, a rule and a total
// line. "Thermal" gets monospaced type on warm paper with nearly square
// corners; any other style the plain type on white paper.
class MiniatureReceipt : public QWidget {
    Q_OBJECT
public:
    explicit MiniatureReceipt(const QString& style, QWidget* parent = nullptr);

    bool isThermal() const { return thermal_; }
    QColor paperColour() const;
    qreal cornerRadius() const { return thermal_ ? 2.0 : 5.0; }
    QFont nameFont() const;
    QFont lineFont(bool bold) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool thermal_;
};

// One clickable paper-style tile: the miniature, the selection mark, the
// style's name and a line about it. The whole rounded tile is the hit area.
// Its checked state follows the stored style; clicking it only emits clicked.
class PaperStyleTile : public QAbstractButton {
    Q_OBJECT
public:
    PaperStyleTile(const QString& name, const QString& detail, QWidget* parent = nullptr);

    const QString& name() const { return name_; }
    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }
    MiniatureReceipt* miniature() const { return miniature_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Selection follows the stored style, never the click itself.
    void nextCheckState() override { }

private:
    QString name_;
    MiniatureReceipt* miniature_;
    SettingsSymbol* mark_;
};

// The Receipt page: paper style, position, default currency, the printed
// details and the print animation.
class ReceiptPage : public QWidget {
    Q_OBJECT
public:
    ReceiptPage(Defaults& defaults, LoginItemSettings* loginItems, QWidget* parent = nullptr);

    static SettingsOptions positionOptions();
    static SettingsOptions currencyOptions();

    // "Thermal" and "Clean", in that order.
    const QList<PaperStyleTile*>& styleTiles() const { return tiles_; }
    SettingsSegments* positionSegments() const { return position_; }
    SettingsMenuPicker* currencyPicker() const { return currency_; }
    // Product, Amount, Country, Date & time, Customer, Provider.
    const QList<SettingsCheckBox*>& detailCheckBoxes() const { return details_; }
    SettingsSwitch* printAnimationSwitch() const { return animation_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void chooseStyle(const QString& name);
    void showStyle();

    Defaults& defaults_;
    QList<PaperStyleTile*> tiles_;
    SettingsSegments* position_ = nullptr;
    SettingsMenuPicker* currency_ = nullptr;
    QList<SettingsCheckBox*> details_;
    SettingsSwitch* animation_ = nullptr;
};
