// The StatusNotifierItem on a private session bus, with a watcher and a host written here: what a
// desktop's notification area reads of the icon and what its clicks give the program.
#include "platform/linux/SniTrayIcon.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "platform/IconImage.h"
#include "platform/sim/CapturedDebugOutput.h"
#include "platform/sim/ManualClock.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"
#include "support/Wait.h"

namespace duruz::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kItem = "org.kde.StatusNotifierItem";
constexpr const char* kMenu = "com.canonical.dbusmenu";
constexpr auto kLimit = 20s;  // a bound against hanging, never a measurement

struct BusCloser {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusCloser>;

BusPtr OpenBus() {
    sd_bus* bus = nullptr;
    return sd_bus_open_user(&bus) >= 0 ? BusPtr(bus) : nullptr;
}

// The notification area's watcher, served on the test's loop: it keeps every item that registers
// and every signal items send.
class TestWatcher {
public:
    explicit TestWatcher(MessageLoop& loop) : bus_(OpenBus()) {
        if (!bus_ ||
            sd_bus_add_object_vtable(bus_.get(), nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                     kVtable, this) < 0 ||
            sd_bus_add_match(bus_.get(), nullptr, "type='signal',interface='org.kde.StatusNotifierItem'", OnSignal,
                             this) < 0 ||
            sd_bus_add_match(bus_.get(), nullptr, "type='signal',interface='com.canonical.dbusmenu'", OnSignal, this) <
                0) {
            bus_.reset();
            return;
        }
        watch_ = loop.WatchReadable(sd_bus_get_fd(bus_.get()), [this] { Pump(); });
    }
    [[nodiscard]] bool Connected() const { return bus_ != nullptr; }

    // Takes the watcher's name, which the items hear of.
    bool Appear() {
        const bool ok = sd_bus_request_name(bus_.get(), "org.kde.StatusNotifierWatcher", 0) >= 0;
        Pump();
        return ok;
    }

    std::vector<std::string> registered;
    std::vector<std::string> signals;

private:
    void Pump() {
        while (sd_bus_process(bus_.get(), nullptr) > 0) {
        }
        sd_bus_flush(bus_.get());
    }
    static int OnRegister(sd_bus_message* call, void* self, sd_bus_error*) {
        const char* service = nullptr;
        if (sd_bus_message_read(call, "s", &service) >= 0) {
            static_cast<TestWatcher*>(self)->registered.emplace_back(service);
        }
        return sd_bus_reply_method_return(call, nullptr);
    }
    static int OnSignal(sd_bus_message* signal, void* self, sd_bus_error*) {
        static_cast<TestWatcher*>(self)->signals.emplace_back(sd_bus_message_get_member(signal));
        return 0;
    }
    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", OnRegister, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    BusPtr bus_;
    std::unique_ptr<MessageLoop::Watch> watch_;
};

// A menu node as the host reads it: properties as text ("true"/"false" for flags).
struct Node {
    std::int32_t id = -1;
    std::map<std::string, std::string> properties;
    std::vector<Node> children;
};

int ReadNode(sd_bus_message* m, Node& node) {
    int r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
    r = r < 0 ? r : sd_bus_message_read(m, "i", &node.id);
    r = r < 0 ? r : sd_bus_message_enter_container(m, 'a', "{sv}");
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* name = nullptr;
        char type = 0;
        const char* contents = nullptr;
        r = sd_bus_message_read(m, "s", &name);
        r = r < 0 ? r : sd_bus_message_peek_type(m, &type, &contents);
        r = r < 0 ? r : sd_bus_message_enter_container(m, 'v', contents);
        if (r >= 0 && contents[0] == 'b') {
            int flag = 0;
            r = sd_bus_message_read(m, "b", &flag);
            node.properties[name] = flag != 0 ? "true" : "false";
        } else if (r >= 0) {
            const char* text = nullptr;
            r = sd_bus_message_read(m, "s", &text);
            node.properties[name] = r < 0 ? "" : text;
        }
        r = r < 0 ? r : sd_bus_message_exit_container(m);
        r = r < 0 ? r : sd_bus_message_exit_container(m);
    }
    r = r < 0 ? r : sd_bus_message_exit_container(m);
    r = r < 0 ? r : sd_bus_message_enter_container(m, 'a', "v");
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'v', "(ia{sv}av)")) > 0) {
        node.children.emplace_back();
        r = ReadNode(m, node.children.back());
        r = r < 0 ? r : sd_bus_message_exit_container(m);
    }
    r = r < 0 ? r : sd_bus_message_exit_container(m);
    return r < 0 ? r : sd_bus_message_exit_container(m);
}

class SniTrayIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PrivateBus::Available()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        ASSERT_FALSE(bus_.Address().empty()) << "dbus-daemon did not start";
    }

    // Runs a host's call on another thread (its own connection) while the loop serves the icon.
    template <typename Call>
    auto FromHost(Call call) {
        auto result = std::async(std::launch::async, [call] {
            BusPtr host = OpenBus();
            return call(host.get());
        });
        RunUntil([&] { return result.wait_for(0s) == std::future_status::ready; });
        return result.get();
    }

    bool RunUntil(const std::function<bool()>& condition) {
        return test::WaitUntil(
            [&] {
                loop_->ProcessMessages();
                return condition();
            },
            kLimit);
    }

    std::string HostString(const std::string& service, const char* interface, const char* path, const char* name) {
        return FromHost([=](sd_bus* host) {
            char* value = nullptr;
            std::string text = "<error>";
            if (sd_bus_get_property_string(host, service.c_str(), path, interface, name, nullptr, &value) >= 0) {
                text = value;
                std::free(value);
            }
            return text;
        });
    }

    std::string ToolTipTitle(const std::string& service) {
        return FromHost([=](sd_bus* host) {
            sd_bus_message* reply = nullptr;
            std::string title = "<error>";
            if (sd_bus_get_property(host, service.c_str(), SniTrayIcon::kItemPath, kItem, "ToolTip", nullptr, &reply,
                                    "(sa(iiay)ss)") >= 0) {
                const char* icon = nullptr;
                const char* text = nullptr;
                const char* description = nullptr;
                if (sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss") >= 0 &&
                    sd_bus_message_read(reply, "s", &icon) >= 0 && sd_bus_message_skip(reply, "a(iiay)") >= 0 &&
                    sd_bus_message_read(reply, "ss", &text, &description) >= 0) {
                    title = text;
                }
            }
            sd_bus_message_unref(reply);
            return title;
        });
    }

    std::vector<IconImage> Pixmaps(const std::string& service) {
        return FromHost([=](sd_bus* host) {
            std::vector<IconImage> images;
            sd_bus_message* reply = nullptr;
            int r = sd_bus_get_property(host, service.c_str(), SniTrayIcon::kItemPath, kItem, "IconPixmap", nullptr,
                                        &reply, "a(iiay)");
            r = r < 0 ? r : sd_bus_message_enter_container(reply, 'a', "(iiay)");
            while (r >= 0 && (r = sd_bus_message_enter_container(reply, 'r', "iiay")) > 0) {
                std::int32_t width = 0;
                std::int32_t height = 0;
                const void* data = nullptr;
                std::size_t size = 0;
                r = sd_bus_message_read(reply, "ii", &width, &height);
                r = r < 0 ? r : sd_bus_message_read_array(reply, 'y', &data, &size);
                IconImage image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
                const auto* bytes = static_cast<const std::uint8_t*>(data);
                for (std::size_t i = 0; r >= 0 && i + 3 < size; i += 4) {  // network byte order
                    image.Argb.push_back((std::uint32_t{bytes[i]} << 24U) | (std::uint32_t{bytes[i + 1]} << 16U) |
                                         (std::uint32_t{bytes[i + 2]} << 8U) | bytes[i + 3]);
                }
                images.push_back(std::move(image));
                r = r < 0 ? r : sd_bus_message_exit_container(reply);
            }
            sd_bus_message_unref(reply);
            return images;
        });
    }

    std::pair<std::uint32_t, Node> Layout(const std::string& service) {
        return FromHost([=](sd_bus* host) {
            sd_bus_message* reply = nullptr;
            std::uint32_t revision = 0;
            Node root;
            if (sd_bus_call_method(host, service.c_str(), SniTrayIcon::kMenuPath, kMenu, "GetLayout", nullptr, &reply,
                                   "iias", 0, -1, 0) >= 0 &&
                sd_bus_message_read(reply, "u", &revision) >= 0) {
                (void)ReadNode(reply, root);
            }
            sd_bus_message_unref(reply);
            return std::make_pair(revision, root);
        });
    }

    bool Call(const std::string& service, const char* path, const char* interface, const char* method,
              const std::function<int(sd_bus_message*)>& arguments) {
        return FromHost([=](sd_bus* host) {
            sd_bus_message* call = nullptr;
            int r = sd_bus_message_new_method_call(host, &call, service.c_str(), path, interface, method);
            r = r < 0 ? r : arguments(call);
            r = r < 0 ? r : sd_bus_call(host, call, 0, nullptr, nullptr);
            sd_bus_message_unref(call);
            return r >= 0;
        });
    }

    bool MenuEvent(const std::string& service, std::int32_t id, const char* event) {
        return Call(service, SniTrayIcon::kMenuPath, kMenu, "Event",
                    [=](sd_bus_message* m) { return sd_bus_message_append(m, "isvu", id, event, "s", "", 0U); });
    }

    void ShowTheMonitorsMenu() {
        tray_.SetHint("GAMING MOUSE DRIVER");
        tray_.SetMenu({{10, "Config", true, true}, {11, "About", false, true}, {12, "Exit", true, true}});
        tray_.SetOnClick([this] { events_.push_back("click"); });
        tray_.SetOnMenuItem([this](int id) { events_.push_back("item " + std::to_string(id)); });
        tray_.SetVisible(true);
    }

    test::IsolatedUser user_;
    test::TempDir folder_;
    test::PrivateBus bus_{folder_.Path()};
    test::ScopedEnv address_{"DBUS_SESSION_BUS_ADDRESS", bus_.Address()};
    std::unique_ptr<MessageLoop> loop_ = CreateMessageLoop(std::make_shared<ManualClock>());
    CapturedDebugOutput debug_;
    SniTrayIcon tray_{*loop_, debug_};
    std::vector<std::string> events_;
};

TEST_F(SniTrayIconTest, RegistersWithTheWatcherAndShowsItsHintIconAndMenu) {
    TestWatcher watcher(*loop_);
    ASSERT_TRUE(watcher.Connected() && watcher.Appear());
    ShowTheMonitorsMenu();
    ASSERT_TRUE(RunUntil([&] { return !watcher.registered.empty(); }));
    const std::string service = watcher.registered.front();
    EXPECT_EQ(service.rfind("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-", 0), 0U) << service;

    EXPECT_EQ(ToolTipTitle(service), "GAMING MOUSE DRIVER");
    EXPECT_EQ(HostString(service, kItem, SniTrayIcon::kItemPath, "Status"), "Active");
    EXPECT_EQ(HostString(service, kItem, SniTrayIcon::kItemPath, "Category"), "Hardware");
    EXPECT_EQ(Pixmaps(service), BuiltinIcon());

    const auto [revision, root] = Layout(service);
    ASSERT_EQ(root.children.size(), 3U);
    const std::vector<std::map<std::string, std::string>> expected = {
        {{"label", "Config"}, {"visible", "true"}, {"enabled", "true"}},
        {{"label", "About"}, {"visible", "false"}, {"enabled", "true"}},
        {{"label", "Exit"}, {"visible", "true"}, {"enabled", "true"}},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(root.children[i].id, static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(root.children[i].properties, expected[i]) << i;
    }
    EXPECT_TRUE(debug_.Lines().empty());
}

// A click is Activate; an item is dbusmenu's "clicked" event. Other events, items the menu does
// not offer and a middle click give the program nothing.
TEST_F(SniTrayIconTest, ClicksOnTheIconAndTheMenuReachTheProgramOnTheLoop) {
    TestWatcher watcher(*loop_);
    ASSERT_TRUE(watcher.Appear());
    ShowTheMonitorsMenu();
    ASSERT_TRUE(RunUntil([&] { return !watcher.registered.empty(); }));
    const std::string service = watcher.registered.front();

    const auto activate = [&](const char* method) {
        return Call(service, SniTrayIcon::kItemPath, kItem, method,
                    [](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 5, 5); });
    };
    EXPECT_TRUE(activate("Activate"));
    EXPECT_TRUE(activate("SecondaryActivate"));
    EXPECT_TRUE(MenuEvent(service, 2, "clicked"));  // About: hidden
    EXPECT_TRUE(MenuEvent(service, 3, "hovered"));
    EXPECT_TRUE(MenuEvent(service, 3, "clicked"));
    EXPECT_FALSE(MenuEvent(service, 9, "clicked"));
    loop_->ProcessMessages();
    EXPECT_EQ(events_, (std::vector<std::string>{"click", "item 12"}));
}

TEST_F(SniTrayIconTest, ChangesAreSignalledAndReadBack) {
    TestWatcher watcher(*loop_);
    ASSERT_TRUE(watcher.Appear());
    ShowTheMonitorsMenu();
    ASSERT_TRUE(RunUntil([&] { return !watcher.registered.empty(); }));
    const std::string service = watcher.registered.front();
    const std::uint32_t before = Layout(service).first;

    ASSERT_TRUE(tray_.SetMenuCaption(10, "Config_Now"));
    tray_.SetHint("Gaming Mouse Driver");
    ASSERT_TRUE(tray_.SetIconFile(test::BinDir() / "images/0409/icons/logo.ico"));
    ASSERT_TRUE(RunUntil([&] { return watcher.signals.size() >= 4; }));
    EXPECT_EQ(watcher.signals, (std::vector<std::string>{"LayoutUpdated", "NewToolTip", "NewTitle", "NewIcon"}));

    const auto [after, root] = Layout(service);
    EXPECT_GT(after, before);
    ASSERT_FALSE(root.children.empty());
    EXPECT_EQ(root.children[0].properties.at("label"), "Config__Now");  // one '_' would mark a hot-key
    EXPECT_EQ(ToolTipTitle(service), "Gaming Mouse Driver");
    EXPECT_EQ(Pixmaps(service), *LoadIcoFile(test::BinDir() / "images/0409/icons/logo.ico"));
}

// Without a watcher the icon waits, with one line said; the watcher that comes later gets it.
TEST_F(SniTrayIconTest, AWatcherThatComesLaterGetsTheIcon) {
    ShowTheMonitorsMenu();
    ASSERT_TRUE(RunUntil([&] { return !debug_.Lines().empty(); }));
    TestWatcher watcher(*loop_);
    ASSERT_TRUE(watcher.Appear());
    ASSERT_TRUE(RunUntil([&] { return !watcher.registered.empty(); }));
    const auto lines = debug_.Lines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("no StatusNotifierWatcher"), std::string::npos) << lines[0];

    // Hidden, it gives its name up; shown again, it registers again.
    tray_.SetVisible(false);
    tray_.SetVisible(true);
    ASSERT_TRUE(RunUntil([&] { return watcher.registered.size() == 2; }));
    EXPECT_EQ(debug_.Lines().size(), 1U);
}

TEST(SniTrayIconNoBusTest, WithoutASessionBusTheIconIsNotShownAndThatIsSaidOnce) {
    test::IsolatedUser user;  // its runtime folder has no bus socket
    test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (user.RuntimeDir() / "no-bus").string());
    auto loop = CreateMessageLoop(std::make_shared<ManualClock>());
    CapturedDebugOutput debug;
    SniTrayIcon tray(*loop, debug);
    tray.SetVisible(true);
    tray.SetHint("GAMING MOUSE DRIVER");
    tray.SetVisible(false);
    tray.SetVisible(true);
    loop->ProcessMessages();
    EXPECT_TRUE(tray.Visible());
    EXPECT_EQ(debug.Lines(), (std::vector<std::string>{"tray: no session bus; the icon is not shown"}));
}

}  // namespace
}  // namespace duruz::platform
