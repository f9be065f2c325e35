#pragma once

#include <QObject>

#include <memory>

// Whether the desktop composites windows, so that the transparent pixels of a
// window show what lies below it. On X11 that holds while a compositing
// manager runs (the owner of the selection _NET_WM_CM_S<screen>); without one
// the server draws those pixels black. Views that paint their own translucent
// margins (shadows round a card) follow this. Main thread only.
class Compositing : public QObject {
    Q_OBJECT
public:
    // A state that only setActive() changes: for tests, and for platforms that
    // cannot tell.
    explicit Compositing(bool active, QObject* parent = nullptr);
    ~Compositing() override;

    // The desktop's, made on first use and owned by the application. On X11 it
    // follows the selection's owner as compositing managers start and stop.
    // Every other platform composites: a Wayland compositor does by design, and
    // Qt's own backends (offscreen, eglfs, linuxfb) keep a window's alpha.
    static Compositing& desktop();

    bool isActive() const { return active_; }
    void setActive(bool active);

Q_SIGNALS:
    void changed(bool active);

private:
    class SelectionWatch;

    bool active_;
    std::unique_ptr<SelectionWatch> watch_;
};
