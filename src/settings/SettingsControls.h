#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <utility>

class QMenu;
class QVariantAnimation;

// The styled controls every form of Tillory is built from. Each draws its own
// disabled look (45 % opacity), so disabling the control or any container is
// enough. Main thread only.

// One entry of a choice control: the text shown and the value it stands for.
using SettingsOption = std::pair<QString, QVariant>;
using SettingsOptions = QList<SettingsOption>;

// A flat button: primary is white text on an ink fill (a form's main action),
// secondary is ink text on white with a thin border. Label 13 medium, 14 of
// padding left and right, at least 64 x 36, corners of radius 8.
class SettingsButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool primary READ isPrimary WRITE setPrimary)
public:
    explicit SettingsButton(const QString& text, bool primary = false, QWidget* parent = nullptr);

    bool isPrimary() const { return primary_; }
    void setPrimary(bool primary);
    // A symbol drawn before the text (e.g. "play.fill"); empty for none.
    void setSymbol(const QString& name);
    QString symbolName() const { return symbol_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool primary_ = false;
    QString symbol_;
};

// A borderless button of text with an optional leading symbol, e.g. "Add
// account": no chrome, the text colour darkens while hovered or pressed.
class SettingsPlainButton : public QAbstractButton {
    Q_OBJECT
public:
    SettingsPlainButton(const QString& text, const QString& symbol, const QFont& font, const QColor& colour,
                        QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QColor colour_;
};

// A text field on a white rounded surface: 13 regular, 12 of padding left and
// right, at least 36 high; a 2-pixel headline ring while focused, a 1-pixel
// grey border otherwise, drawn inside so focus never changes the size. The
// placeholder is the field's label. With `secure` the text is masked.
class SettingsTextField : public QLineEdit {
    Q_OBJECT
public:
    explicit SettingsTextField(const QString& placeholder = {}, bool secure = false, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

// A drop-down over an ordered list of options. Shows the label of the option
// whose value equals the selection (nothing when none does); its menu marks
// that option with a check mark. Choosing an option selects it and emits
// activated, also when it was selected already.
class SettingsMenuPicker : public QAbstractButton {
    Q_OBJECT
public:
    SettingsMenuPicker(const QString& title, const SettingsOptions& options, QWidget* parent = nullptr);

    const SettingsOptions& options() const { return options_; }
    void setOptions(const SettingsOptions& options);
    QVariant selection() const { return selection_; }
    void setSelection(const QVariant& value);
    // The label of the selected option, or "" when no option matches.
    QString selectedLabel() const;
    // The menu, built when it opens (tests open it without showing it).
    QMenu* buildMenu();
    // Chooses the option at `index` as the menu would.
    void choose(int index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void activated(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void popUp();

    QString title_;
    SettingsOptions options_;
    QVariant selection_;
    QPointer<QMenu> menu_;
};

// A row of equal segments on a grey track; the selected one is a white tile
// with semibold text. Pressing a segment selects it and emits activated.
class SettingsSegments : public QWidget {
    Q_OBJECT
public:
    SettingsSegments(const QString& title, const SettingsOptions& options, QWidget* parent = nullptr);

    const SettingsOptions& options() const { return options_; }
    QVariant selection() const { return selection_; }
    void setSelection(const QVariant& value);
    // The index of the selected option, or -1 when no option matches.
    int selectedIndex() const;
    // The segment buttons, in option order.
    QList<QAbstractButton*> segments() const { return segments_; }
    void choose(int index);

    QSize sizeHint() const override;

Q_SIGNALS:
    void activated(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void layoutSegments();

    SettingsOptions options_;
    QVariant selection_;
    QList<QAbstractButton*> segments_;
};

// An on/off switch in the small size, tinted with the positive green when on
// (or the tint given).
// Its text is not drawn; it names the switch for assistive technology.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(const QString& accessibleTitle = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    void setTint(const QColor& tint);

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void animateTo(bool on);
    qreal position_ = 0.0; // 0 off, 1 on
    QColor tint_;
    QVariantAnimation* animation_ = nullptr;
};

// A check box with its label: a 16-pixel rounded square, ink-filled with a white
// check mark when on.
class SettingsCheckBox : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsCheckBox(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A symbol of our own, centred in a frame of its own width (0: as wide as the
// symbol). Hidden from assistive technology.
class SettingsSymbol : public QWidget {
    Q_OBJECT
public:
    SettingsSymbol(const QString& name, qreal size, const QColor& colour, int frameWidth = 0,
                   QWidget* parent = nullptr);

    void setSymbol(const QString& name);
    void setColour(const QColor& colour);
    QString name() const { return name_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    qreal size_;
    QColor colour_;
    int frameWidth_;
};

// A filled circle of `diameter` pixels.
class SettingsDot : public QWidget {
    Q_OBJECT
public:
    SettingsDot(int diameter, const QColor& colour, QWidget* parent = nullptr);
    void setColour(const QColor& colour);
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

// A small indeterminate progress indicator: a ring of fading spokes that turns
// while it is shown.
class SettingsSpinner : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSpinner(int diameter = 16, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int step_ = 0;
    int timer_ = 0;
};
