#include "Compositing.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QPointer>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace {

// xcb replies are malloc'ed and released with free().
template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPointer<Reply> adopt(Reply* reply)
{
    return ReplyPointer<Reply>(reply, &std::free);
}

// The X screen Qt opened its windows on: the one $DISPLAY names, as Qt takes it.
int displayScreen()
{
    int display = 0;
    int screen = 0;
    char* host = nullptr;
    if (!xcb_parse_display(nullptr, &host, &display, &screen))
        return 0;
    std::free(host);
    return screen;
}

xcb_window_t rootOf(xcb_connection_t* connection, int screen)
{
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    const xcb_window_t first = roots.rem > 0 ? roots.data->root : XCB_NONE;
    for (; roots.rem > 0; --screen, xcb_screen_next(&roots)) {
        if (screen == 0)
            return roots.data->root;
    }
    return first;
}

} // namespace

// Follows the owner of _NET_WM_CM_S<screen> through XFixes selection events on
// Qt's own connection. They are asked for on a window of ours, so Qt's own
// selection requests on the root window stay as they are.
class Compositing::SelectionWatch : public QAbstractNativeEventFilter {
public:
    SelectionWatch(Compositing& owner, xcb_connection_t* connection)
        : owner_(owner)
        , connection_(connection)
    {
    }

    // Reads the present owner and, when the server has XFixes, starts following it.
    void start()
    {
        const int screen = displayScreen();
        const xcb_window_t root = rootOf(connection_, screen);
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
        const auto atom = adopt(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(name.size()), name.constData()), nullptr));
        if (!atom || root == XCB_NONE)
            return;
        selection_ = atom->atom;

        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
        if (xfixes && xfixes->present) {
            // The version Qt asks for on this connection: a lower one would
            // lower what the server grants Qt's own XFixes requests.
            const auto version = adopt(xcb_xfixes_query_version_reply(
                connection_, xcb_xfixes_query_version(connection_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
                nullptr));
            if (version) {
                window_ = xcb_generate_id(connection_);
                xcb_create_window(connection_, 0, window_, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                                  XCB_COPY_FROM_PARENT, 0, nullptr);
                xcb_xfixes_select_selection_input(connection_, window_, selection_,
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                                      | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                                      | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
                notifyType_ = uint8_t(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
                QCoreApplication::instance()->installNativeEventFilter(this);
            }
        }
        // Read after asking for the events, so no change falls between the two.
        const auto current = adopt(
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection_), nullptr));
        owner_.setActive(current && current->owner != XCB_NONE);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (notifyType_ == 0 || eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != notifyType_)
            return false;
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        // A manager that quits or dies leaves no owner: the event says none.
        if (notify->window == window_ && notify->selection == selection_)
            owner_.setActive(notify->owner != XCB_NONE);
        return false; // Qt follows the same selection for its own purposes
    }

    // The window goes with the connection; by the time the application object
    // lets this go, Qt has closed that already.

private:
    Compositing& owner_;
    xcb_connection_t* connection_;
    xcb_atom_t selection_ = XCB_NONE;
    xcb_window_t window_ = XCB_NONE;
    uint8_t notifyType_ = 0;
};

Compositing::Compositing(bool active, QObject* parent)
    : QObject(parent)
    , active_(active)
{
}

Compositing::~Compositing() = default;

Compositing& Compositing::desktop()
{
    static QPointer<Compositing> shared;
    if (!shared) {
        shared = new Compositing(true, QCoreApplication::instance());
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (x11 && x11->connection()) {
            shared->watch_ = std::make_unique<SelectionWatch>(*shared, x11->connection());
            shared->watch_->start();
        }
    }
    return *shared;
}

void Compositing::setActive(bool active)
{
    if (active_ == active)
        return;
    active_ = active;
    Q_EMIT changed(active);
}
