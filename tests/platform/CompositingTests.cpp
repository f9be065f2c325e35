// The desktop's compositing state on the test's X display, which runs no
// compositing manager: the test plays one by taking the manager's selection
// from a connection of its own, and leaves in each way a manager can.
#include "platform/Compositing.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QSignalSpy>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Another client on the display, owning _NET_WM_CM_S<screen> as a compositing
// manager does.
class StandInManager {
public:
    StandInManager()
    {
        int screen = 0;
        connection_ = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(connection_))
            return;
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(name.size()), name.constData()), nullptr);
        if (!atom)
            return;
        selection_ = atom->atom;
        std::free(atom);
        xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screen && roots.rem > 0; ++i)
            xcb_screen_next(&roots);
        window_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, 0, window_, roots.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_flush(connection_);
    }
    ~StandInManager() { quit(); }

    bool ready() const { return connection_ && selection_ != XCB_NONE; }
    // Who owns the selection now, as the server says.
    xcb_window_t owner() const
    {
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
            connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
        const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
        std::free(reply);
        return owner;
    }
    void take() { setOwner(window_); }
    void release() { setOwner(XCB_NONE); }
    void destroyWindow()
    {
        xcb_destroy_window(connection_, window_);
        xcb_flush(connection_);
    }
    void quit()
    {
        if (connection_)
            xcb_disconnect(connection_);
        connection_ = nullptr;
    }

private:
    void setOwner(xcb_window_t owner)
    {
        xcb_set_selection_owner(connection_, owner, selection_, XCB_CURRENT_TIME);
        xcb_flush(connection_);
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_atom_t selection_ = XCB_NONE;
    xcb_window_t window_ = XCB_NONE;
};

// Waits for the next change and tells what it said.
std::optional<bool> nextChange(QSignalSpy& spy)
{
    if (spy.isEmpty() && !spy.wait(10000))
        return std::nullopt;
    return spy.takeFirst().at(0).toBool();
}

TEST(Compositing, DesktopFollowsTheManagersSelection)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs an X display";

    // A manager already running when the state is first read.
    auto manager = std::make_unique<StandInManager>();
    ASSERT_TRUE(manager->ready());
    ASSERT_EQ(manager->owner(), xcb_window_t(XCB_NONE)) << "a compositing manager runs on this display";
    manager->take();
    ASSERT_NE(manager->owner(), xcb_window_t(XCB_NONE));
    Compositing& desktop = Compositing::desktop();
    EXPECT_TRUE(desktop.isActive());
    QSignalSpy changes(&desktop, &Compositing::changed);

    struct Leaving {
        const char* how;
        std::function<void(StandInManager&)> leave;
    };
    const Leaving ways[] = {
        { "gives the selection up", [](StandInManager& m) { m.release(); } },
        { "loses its window", [](StandInManager& m) { m.destroyWindow(); } },
        { "quits", [](StandInManager& m) { m.quit(); } },
    };
    for (const Leaving& way : ways) {
        SCOPED_TRACE(way.how);
        if (!manager) {
            manager = std::make_unique<StandInManager>();
            ASSERT_TRUE(manager->ready());
            manager->take();
            EXPECT_EQ(nextChange(changes), std::optional<bool>(true));
            EXPECT_TRUE(desktop.isActive());
        }
        way.leave(*manager);
        EXPECT_EQ(nextChange(changes), std::optional<bool>(false));
        EXPECT_FALSE(desktop.isActive());
        EXPECT_TRUE(changes.isEmpty());
        manager.reset();
    }
}

} // namespace
