#include "platform/linux/SniTrayIcon.h"

#include <systemd/sd-bus.h>
#include <unistd.h>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/DbusMenuLayout.h"

namespace duruz::platform {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherAppears =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'";
constexpr std::uint32_t kDbusMenuVersion = 3;

// Bus names must differ between the icons of one process; the number only ever grows.
std::string NextItemName() {
    static std::atomic<unsigned> next{1};
    return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(next++);
}

// Appends the pixmaps as a(iiay): ARGB32 in network byte order.
int AppendPixmaps(sd_bus_message* reply, const std::vector<IconImage>& images) {
    int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
    for (const IconImage& image : images) {
        if (r < 0) {
            return r;
        }
        std::vector<std::uint8_t> bytes;
        bytes.reserve(image.Argb.size() * 4);
        for (const std::uint32_t pixel : image.Argb) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                bytes.push_back(static_cast<std::uint8_t>(pixel >> shift));
            }
        }
        r = sd_bus_message_open_container(reply, 'r', "iiay");
        if (r >= 0) {
            r = sd_bus_message_append(reply, "ii", static_cast<std::int32_t>(image.Width),
                                      static_cast<std::int32_t>(image.Height));
        }
        if (r >= 0) {
            r = sd_bus_message_append_array(reply, 'y', bytes.data(), bytes.size());
        }
        if (r >= 0) {
            r = sd_bus_message_close_container(reply);
        }
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

int AppendProperties(sd_bus_message* reply, const std::vector<DbusMenuProperty>& properties) {
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    for (const DbusMenuProperty& property : properties) {
        if (r >= 0) {
            if (const auto* flag = std::get_if<bool>(&property.Value)) {
                r = sd_bus_message_append(reply, "{sv}", property.Name.c_str(), "b", static_cast<int>(*flag));
            } else {
                r = sd_bus_message_append(reply, "{sv}", property.Name.c_str(), "s",
                                          std::get<std::string>(property.Value).c_str());
            }
        }
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

// One node as (ia{sv}av), its children as variants of the same.
int AppendNode(sd_bus_message* reply, const DbusMenuNode& node) {
    int r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
    if (r >= 0) {
        r = sd_bus_message_append(reply, "i", node.Id);
    }
    if (r >= 0) {
        r = AppendProperties(reply, node.Properties);
    }
    if (r >= 0) {
        r = sd_bus_message_open_container(reply, 'a', "v");
    }
    for (const DbusMenuNode& child : node.Children) {
        if (r >= 0) {
            r = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
        }
        if (r >= 0) {
            r = AppendNode(reply, child);
        }
        if (r >= 0) {
            r = sd_bus_message_close_container(reply);
        }
    }
    if (r >= 0) {
        r = sd_bus_message_close_container(reply);  // av
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

int ReadStrings(sd_bus_message* message, std::vector<std::string>& strings) {
    int r = sd_bus_message_enter_container(message, 'a', "s");
    const char* text = nullptr;
    while (r >= 0 && (r = sd_bus_message_read(message, "s", &text)) > 0) {
        strings.emplace_back(text);
    }
    return r < 0 ? r : sd_bus_message_exit_container(message);
}

int ReadIds(sd_bus_message* message, std::vector<std::int32_t>& ids) {
    int r = sd_bus_message_enter_container(message, 'a', "i");
    std::int32_t id = 0;
    while (r >= 0 && (r = sd_bus_message_read(message, "i", &id)) > 0) {
        ids.push_back(id);
    }
    return r < 0 ? r : sd_bus_message_exit_container(message);
}

int UnknownItem(sd_bus_error* error) {
    return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no menu item has that id");
}

}  // namespace

struct SniTrayIcon::Bus {
    explicit Bus(sd_bus* opened) : bus(opened) {}
    ~Bus() {
        for (sd_bus_slot* slot : slots) {
            sd_bus_slot_unref(slot);
        }
        sd_bus_flush_close_unref(bus);
    }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    sd_bus* bus;
    std::vector<sd_bus_slot*> slots;
};

// sd-bus calls these on the loop's thread, from inside Pump; they only read the state and post
// events, so no handler of the program runs inside the bus's processing.
struct SniTrayIcon::Callbacks {
    static SniTrayIcon& Of(void* userdata) { return *static_cast<SniTrayIcon*>(userdata); }

    static int String(sd_bus_message* reply, const std::string& value) {
        return sd_bus_message_append(reply, "s", value.c_str());
    }
    static int Category(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return String(reply, "Hardware");
    }
    static int Id(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return String(reply, "duruz");
    }
    static int Title(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                     sd_bus_error*) {
        const std::string& hint = Of(userdata).Hint();
        return String(reply, hint.empty() ? std::string("duruz") : hint);
    }
    static int Status(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return String(reply, "Active");
    }
    static int Empty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return String(reply, "");
    }
    static int NoWindow(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "i", 0);
    }
    static int No(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "b", 0);
    }
    static int ToolTip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                       sd_bus_error*) {
        // (icon name, icon pixmaps, title, description): the hint is the title.
        return sd_bus_message_append(reply, "(sa(iiay)ss)", "", 0, Of(userdata).Hint().c_str(), "");
    }
    static int IconPixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                          sd_bus_error*) {
        return AppendPixmaps(reply, Of(userdata).Icon());
    }
    static int Menu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "o", kMenuPath);
    }

    static int Activate(sd_bus_message* call, void* userdata, sd_bus_error*) {
        Of(userdata).RaiseClick();
        return sd_bus_reply_method_return(call, nullptr);
    }
    // The host shows the menu itself (it has its path); a middle click or a scroll means nothing.
    static int Ignore(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, nullptr); }

    static int GetLayout(sd_bus_message* call, void* userdata, sd_bus_error* error) {
        SniTrayIcon& tray = Of(userdata);
        std::int32_t parent = 0;
        std::int32_t depth = 0;
        std::vector<std::string> names;
        int r = sd_bus_message_read(call, "ii", &parent, &depth);
        if (r >= 0) {
            r = ReadStrings(call, names);
        }
        if (r < 0) {
            return r;
        }
        const auto layout = BuildDbusMenuLayout(tray.Items(), parent, depth, names);
        if (!layout) {
            return UnknownItem(error);
        }
        sd_bus_message* reply = nullptr;
        r = sd_bus_message_new_method_return(call, &reply);
        if (r >= 0) {
            r = sd_bus_message_append(reply, "u", tray.revision_);
        }
        if (r >= 0) {
            r = AppendNode(reply, *layout);
        }
        if (r >= 0) {
            r = sd_bus_send(nullptr, reply, nullptr);
        }
        sd_bus_message_unref(reply);
        return r;
    }

    static int GetGroupProperties(sd_bus_message* call, void* userdata, sd_bus_error*) {
        SniTrayIcon& tray = Of(userdata);
        std::vector<std::int32_t> ids;
        std::vector<std::string> names;
        int r = ReadIds(call, ids);
        if (r >= 0) {
            r = ReadStrings(call, names);
        }
        if (r < 0) {
            return r;
        }
        if (ids.empty()) {  // all of them
            for (std::size_t i = 0; i <= tray.Items().size(); ++i) {
                ids.push_back(static_cast<std::int32_t>(i));
            }
        }
        sd_bus_message* reply = nullptr;
        r = sd_bus_message_new_method_return(call, &reply);
        if (r >= 0) {
            r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
        }
        for (const std::int32_t id : ids) {
            const auto properties = DbusMenuProperties(tray.Items(), id, names);
            if (r >= 0 && properties) {  // unknown ids are left out
                r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
                r = r < 0 ? r : sd_bus_message_append(reply, "i", id);
                r = r < 0 ? r : AppendProperties(reply, *properties);
                r = r < 0 ? r : sd_bus_message_close_container(reply);
            }
        }
        r = r < 0 ? r : sd_bus_message_close_container(reply);
        r = r < 0 ? r : sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    static int GetProperty(sd_bus_message* call, void* userdata, sd_bus_error* error) {
        std::int32_t id = 0;
        const char* name = nullptr;
        const int r = sd_bus_message_read(call, "is", &id, &name);
        if (r < 0) {
            return r;
        }
        const std::vector<std::string> names = {name};
        const auto properties = DbusMenuProperties(Of(userdata).Items(), id, names);
        if (!properties || properties->empty()) {
            return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "no such menu item or property");
        }
        const DbusMenuProperty& property = properties->front();
        if (const auto* flag = std::get_if<bool>(&property.Value)) {
            return sd_bus_reply_method_return(call, "v", "b", static_cast<int>(*flag));
        }
        return sd_bus_reply_method_return(call, "v", "s", std::get<std::string>(property.Value).c_str());
    }

    // One (isvu) event: only "clicked" on an item chooses it.
    static int TakeEvent(SniTrayIcon& tray, sd_bus_message* call, std::int32_t& id, bool& known) {
        const char* event = nullptr;
        int r = sd_bus_message_read(call, "is", &id, &event);
        r = r < 0 ? r : sd_bus_message_skip(call, "v");
        std::uint32_t timestamp = 0;
        r = r < 0 ? r : sd_bus_message_read(call, "u", &timestamp);
        if (r < 0) {
            return r;
        }
        const auto item = TrayItemIdOf(tray.Items(), id);
        known = item.has_value() || id == kDbusMenuRootId;
        if (item && std::strcmp(event, "clicked") == 0) {
            tray.RaiseMenuItem(*item);
        }
        return 0;
    }

    static int Event(sd_bus_message* call, void* userdata, sd_bus_error* error) {
        std::int32_t id = 0;
        bool known = false;
        const int r = TakeEvent(Of(userdata), call, id, known);
        if (r < 0) {
            return r;
        }
        return known ? sd_bus_reply_method_return(call, nullptr) : UnknownItem(error);
    }

    static int EventGroup(sd_bus_message* call, void* userdata, sd_bus_error*) {
        std::vector<std::int32_t> unknown;
        int r = sd_bus_message_enter_container(call, 'a', "(isvu)");
        while (r >= 0 && (r = sd_bus_message_enter_container(call, 'r', "isvu")) > 0) {
            std::int32_t id = 0;
            bool known = false;
            r = TakeEvent(Of(userdata), call, id, known);
            r = r < 0 ? r : sd_bus_message_exit_container(call);
            if (!known) {
                unknown.push_back(id);
            }
        }
        r = r < 0 ? r : sd_bus_message_exit_container(call);
        if (r < 0) {
            return r;
        }
        sd_bus_message* reply = nullptr;
        r = sd_bus_message_new_method_return(call, &reply);
        r = r < 0 ? r : sd_bus_message_append_array(reply, 'i', unknown.data(), unknown.size() * sizeof(std::int32_t));
        r = r < 0 ? r : sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r;
    }

    // The layout is always up to date: nothing to refresh before the menu opens.
    static int AboutToShow(sd_bus_message* call, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(call, "b", 0);
    }
    static int AboutToShowGroup(sd_bus_message* call, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(call, "aiai", 0, 0);
    }
    static int Version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "u", kDbusMenuVersion);
    }
    static int TextDirection(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                             sd_bus_error*) {
        return String(reply, "ltr");
    }
    static int MenuStatus(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return String(reply, "normal");
    }
    static int NoStrings(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "as", 0);
    }

    static int Registered(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        if (const sd_bus_error* failure = sd_bus_message_get_error(reply)) {
            Of(userdata).NotShown(std::string("no StatusNotifierWatcher on the session bus (") +
                                  (failure->name != nullptr ? failure->name : "error") + ")");
        }
        return 0;
    }

    static int NameOwnerChanged(sd_bus_message* signal, void* userdata, sd_bus_error*) {
        const char* name = nullptr;
        const char* oldOwner = nullptr;
        const char* newOwner = nullptr;
        if (sd_bus_message_read(signal, "sss", &name, &oldOwner, &newOwner) < 0) {
            return 0;
        }
        SniTrayIcon& tray = Of(userdata);
        if (std::strcmp(name, kWatcherName) == 0 && newOwner[0] != '\0' && !tray.name_.empty()) {
            tray.RegisterWithWatcher();
        }
        return 0;
    }
};

namespace {

using C = SniTrayIcon::Callbacks;
constexpr std::uint64_t kUnprivileged = SD_BUS_VTABLE_UNPRIVILEGED;

const sd_bus_vtable kItemVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", C::Category, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", C::Id, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", C::Title, 0, 0),
    SD_BUS_PROPERTY("Status", "s", C::Status, 0, 0),
    SD_BUS_PROPERTY("WindowId", "i", C::NoWindow, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", C::Empty, 0, 0),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", C::IconPixmap, 0, 0),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", C::ToolTip, 0, 0),
    SD_BUS_PROPERTY("ItemIsMenu", "b", C::No, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", C::Menu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", C::Activate, kUnprivileged),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", C::Ignore, kUnprivileged),
    SD_BUS_METHOD("ContextMenu", "ii", "", C::Ignore, kUnprivileged),
    SD_BUS_METHOD("Scroll", "is", "", C::Ignore, kUnprivileged),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kMenuVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", C::Version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", C::TextDirection, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", C::MenuStatus, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", C::NoStrings, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", C::GetLayout, kUnprivileged),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", C::GetGroupProperties, kUnprivileged),
    SD_BUS_METHOD("GetProperty", "is", "v", C::GetProperty, kUnprivileged),
    SD_BUS_METHOD("Event", "isvu", "", C::Event, kUnprivileged),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", C::EventGroup, kUnprivileged),
    SD_BUS_METHOD("AboutToShow", "i", "b", C::AboutToShow, kUnprivileged),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", C::AboutToShowGroup, kUnprivileged),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

SniTrayIcon::SniTrayIcon(MessageLoop& loop, DebugOutput& debug) : TrayIconBase(loop), debug_(debug) {}

SniTrayIcon::~SniTrayIcon() {
    watch_.reset();
    bus_.reset();
}

void SniTrayIcon::Changed(Part part) {
    if (part == Part::Menu) {
        ++revision_;
    }
    if (part == Part::Visible) {
        Visible() ? Show() : Hide();
        return;
    }
    if (!bus_ || name_.empty()) {
        return;  // shown as it stands when it is shown
    }
    switch (part) {
        case Part::Icon:
            Emit(kItemPath, kItemInterface, "NewIcon");
            break;
        case Part::Hint:
            Emit(kItemPath, kItemInterface, "NewToolTip");
            Emit(kItemPath, kItemInterface, "NewTitle");
            break;
        case Part::Menu:
            if (sd_bus_emit_signal(bus_->bus, kMenuPath, kMenuInterface, "LayoutUpdated", "ui", revision_,
                                   kDbusMenuRootId) < 0) {
                Disconnect("the session bus broke off");
                return;
            }
            break;
        case Part::Visible:
            break;
    }
    Pump();
}

void SniTrayIcon::Emit(const char* path, const char* interface, const char* member) {
    if (bus_ && sd_bus_emit_signal(bus_->bus, path, interface, member, nullptr) < 0) {
        Disconnect("the session bus broke off");
    }
}

bool SniTrayIcon::Connect() {
    sd_bus* opened = nullptr;
    if (sd_bus_open_user(&opened) < 0) {
        NotShown("no session bus");
        return false;
    }
    bus_ = std::make_unique<Bus>(opened);
    const auto add = [this](int result, sd_bus_slot* slot) {
        if (result >= 0) {
            bus_->slots.push_back(slot);
        }
        return result >= 0;
    };
    sd_bus_slot* slot = nullptr;
    bool ok = add(sd_bus_add_object_vtable(opened, &slot, kItemPath, kItemInterface, kItemVtable, this), slot);
    ok = ok && add(sd_bus_add_object_vtable(opened, &slot, kMenuPath, kMenuInterface, kMenuVtable, this), slot);
    ok = ok && add(sd_bus_add_match(opened, &slot, kWatcherAppears, Callbacks::NameOwnerChanged, this), slot);
    const int fd = sd_bus_get_fd(opened);
    if (!ok || fd < 0) {
        Disconnect("the session bus refused the icon's objects");
        return false;
    }
    watch_ = Loop().WatchReadable(fd, [this] { Pump(); });
    return true;
}

void SniTrayIcon::Show() {
    if (!bus_ && !Connect()) {
        return;
    }
    const std::string name = NextItemName();
    if (sd_bus_request_name(bus_->bus, name.c_str(), 0) < 0) {
        NotShown("the session bus did not give the name " + name);
        Pump();
        return;
    }
    name_ = name;
    RegisterWithWatcher();
    Pump();
}

void SniTrayIcon::Hide() {
    if (!bus_ || name_.empty()) {
        return;
    }
    (void)sd_bus_release_name(bus_->bus, name_.c_str());  // a bus that broke has let it go anyway
    name_.clear();
    Pump();
}

void SniTrayIcon::RegisterWithWatcher() {
    if (sd_bus_call_method_async(bus_->bus, nullptr, kWatcherName, kWatcherPath, kWatcherName,
                                 "RegisterStatusNotifierItem", Callbacks::Registered, this, "s", name_.c_str()) < 0) {
        NotShown("the watcher could not be asked");
    }
}

void SniTrayIcon::Pump() {
    if (!bus_) {
        return;
    }
    int r = 0;
    while ((r = sd_bus_process(bus_->bus, nullptr)) > 0) {
    }
    if (r < 0 || sd_bus_flush(bus_->bus) < 0) {
        Disconnect("the session bus broke off");
    }
}

void SniTrayIcon::Disconnect(std::string_view why) {
    watch_.reset();
    bus_.reset();
    name_.clear();
    NotShown(why);
}

void SniTrayIcon::NotShown(std::string_view why) {
    if (!told_) {
        told_ = true;
        debug_.Write("tray: " + std::string(why) + "; the icon is not shown");
    }
}

}  // namespace duruz::platform
