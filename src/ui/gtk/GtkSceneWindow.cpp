#include "ui/gtk/GtkSceneWindow.h"

#include <gtkmm.h>

#include <cstdlib>
#include <exception>
#include <optional>
#include <utility>

namespace duruz::ui::gtk {
namespace {

constexpr platform::Milliseconds kPumpInterval{10};
constexpr double kButtonRadius = 4.0;

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

void SetColor(const Cairo::RefPtr<Cairo::Context>& cr, std::uint32_t argb) {
    cr->set_source_rgba(((argb >> 16U) & 0xFFU) / 255.0, ((argb >> 8U) & 0xFFU) / 255.0, (argb & 0xFFU) / 255.0,
                        ((argb >> 24U) & 0xFFU) / 255.0);
}

void RoundedRectangle(const Cairo::RefPtr<Cairo::Context>& cr, const TBounds& b, double radius) {
    const double left = b.Left + 0.5;
    const double top = b.Top + 0.5;
    const double right = b.Left + b.Width - 0.5;
    const double bottom = b.Top + b.Height - 0.5;
    cr->begin_new_sub_path();
    cr->arc(right - radius, top + radius, radius, -G_PI / 2, 0);
    cr->arc(right - radius, bottom - radius, radius, 0, G_PI / 2);
    cr->arc(left + radius, bottom - radius, radius, G_PI / 2, G_PI);
    cr->arc(left + radius, top + radius, radius, G_PI, 3 * G_PI / 2);
    cr->close_path();
}

// A button's face: filled, with a lighter rim.
void ButtonFace(const Cairo::RefPtr<Cairo::Context>& cr, const TSceneElement& element, const TBounds& b) {
    RoundedRectangle(cr, b, kButtonRadius);
    SetColor(cr, element.Fill.value_or(0xFF808080));
    cr->fill_preserve();
    cr->set_source_rgba(1, 1, 1, 0.35);
    cr->set_line_width(1);
    cr->stroke();
}

// The web button's picture: an arrow pointing out of the box.
void Arrow(const Cairo::RefPtr<Cairo::Context>& cr, const TBounds& b) {
    const double midX = b.Left + b.Width / 2.0;
    const double midY = b.Top + b.Height / 2.0;
    cr->set_source_rgb(1, 1, 1);
    cr->set_line_width(2.5);
    cr->move_to(midX - 14, midY);
    cr->line_to(midX + 10, midY);
    cr->stroke();
    cr->move_to(midX + 14, midY);
    cr->line_to(midX + 5, midY - 7);
    cr->line_to(midX + 5, midY + 7);
    cr->close_path();
    cr->fill();
}

}  // namespace

// The GTK side: the top-level window with one drawing area, and the scene it shows.
class GtkSceneWindow::Widgets {
public:
    Widgets(platform::MessageLoop& loop, const std::string& title) : loop_(loop) {
        window_.set_title(title);
        window_.set_decorated(false);
        window_.set_resizable(false);
        window_.set_skip_taskbar_hint(true);
        window_.set_position(Gtk::WIN_POS_CENTER);
        area_.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
        area_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
            Paint(cr);
            return true;
        });
        area_.signal_button_release_event().connect([this](GdkEventButton* event) { return Released(event); });
        window_.signal_delete_event().connect([this](GdkEventAny*) {
            Hide();
            return true;
        });
        window_.add(area_);
    }

    void Show(TVisualScene& scene) {
        if (scene_ != &scene) {
            scene_ = &scene;
            area_.set_size_request(scene.Width(), scene.Height());
            window_.resize(scene.Width(), scene.Height());
        }
        window_.show_all();
        area_.queue_draw();
    }

    void Hide() {
        scene_ = nullptr;
        window_.hide();
    }

    void Present() {
        if (scene_ != nullptr) {
            window_.present();
        }
    }

    [[nodiscard]] bool Visible() const { return scene_ != nullptr && window_.get_visible(); }
    [[nodiscard]] std::uint64_t Paints() const { return paints_; }

    // Redraws a shown scene whose texts changed since it was last painted.
    void RedrawIfChanged() {
        if (scene_ != nullptr && scene_->Revision() != paintedRevision_) {
            area_.queue_draw();
        }
    }

    bool WritePicture(const std::string& path, std::string& error) {
        if (!Visible()) {
            error = "nothing is shown";
            return false;
        }
        try {
            const auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, scene_->Width(), scene_->Height());
            const auto context = Cairo::Context::create(surface);
            gtk_widget_draw(GTK_WIDGET(area_.gobj()), context->cobj());
            surface->write_to_png(path);
            return true;
        } catch (const std::exception& failure) {
            error = failure.what();
            return false;
        }
    }

    bool SimulateClick(int x, int y) {
        const Glib::RefPtr<Gdk::Window> target = area_.get_window();
        if (!Visible() || !target) {
            return false;
        }
        GdkEvent* event = gdk_event_new(GDK_BUTTON_RELEASE);
        event->button.window = GDK_WINDOW(g_object_ref(target->gobj()));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.button = 1;
        gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(target->get_display()->gobj())));
        gtk_main_do_event(event);
        gdk_event_free(event);
        return true;
    }

private:
    bool Released(const GdkEventButton* event) {
        if (event->button != 1 || scene_ == nullptr) {
            return false;
        }
        const auto target = scene_->ClickTarget(static_cast<int>(event->x), static_cast<int>(event->y));
        if (!target) {
            return false;
        }
        // The scene's handler may hide this window: it runs from the loop, outside GTK's dispatch,
        // and only while the same scene still shows.
        loop_.Post([this, alive = std::weak_ptr<bool>(alive_), scene = scene_, name = *target] {
            if (alive.lock() && scene_ == scene) {
                scene->Click(name);
            }
        });
        return true;
    }

    void Paint(const Cairo::RefPtr<Cairo::Context>& cr) {
        if (scene_ == nullptr) {
            return;
        }
        cr->set_source_rgb(0, 0, 0);
        cr->paint();
        for (const TSceneElement& element : scene_->Elements()) {
            const std::optional<TBounds> bounds = scene_->SceneBounds(element.Name);
            if (bounds) {
                PaintElement(cr, element, *bounds);
            }
        }
        paintedRevision_ = scene_->Revision();
        ++paints_;
    }

    void PaintElement(const Cairo::RefPtr<Cairo::Context>& cr, const TSceneElement& element, const TBounds& b) {
        switch (element.Kind) {
            case TElementKind::Image:
            case TElementKind::Rectangle:
                if (element.Fill) {
                    SetColor(cr, *element.Fill);
                    cr->rectangle(b.Left, b.Top, b.Width, b.Height);
                    cr->fill();
                }
                break;
            case TElementKind::ImageButton:
                ButtonFace(cr, element, b);
                Arrow(cr, b);
                break;
            case TElementKind::StateButton:
                ButtonFace(cr, element, b);
                break;
            case TElementKind::Label:
                break;
        }
        if (const auto text = scene_->Text(element.Name)) {
            PaintText(cr, element, b, *text);
        }
    }

    void PaintText(const Cairo::RefPtr<Cairo::Context>& cr, const TSceneElement& element, const TBounds& b,
                   const std::string& text) {
        const Glib::RefPtr<Pango::Layout> layout = area_.create_pango_layout(text);
        Pango::FontDescription font;
        // The family first, then what the desktop has when it lacks it.
        font.set_family(element.Font.Family + ",Sans");
        font.set_absolute_size(element.Font.Size * PANGO_SCALE);
        font.set_weight(element.Font.Bold ? Pango::WEIGHT_BOLD : Pango::WEIGHT_NORMAL);
        layout->set_font_description(font);
        layout->set_width(b.Width * PANGO_SCALE);
        layout->set_ellipsize(Pango::ELLIPSIZE_END);
        layout->set_alignment(element.HorzAlign == TTextAlign::Center ? Pango::ALIGN_CENTER : Pango::ALIGN_LEFT);
        int width = 0;
        int height = 0;
        layout->get_pixel_size(width, height);
        const int top = element.VertAlign == TTextAlign::Center ? b.Top + (b.Height - height) / 2 : b.Top;
        SetColor(cr, element.TextColor);
        cr->move_to(b.Left, top);
        layout->show_in_cairo_context(cr);
    }

    platform::MessageLoop& loop_;
    Gtk::Window window_;
    Gtk::DrawingArea area_;
    TVisualScene* scene_ = nullptr;
    std::uint64_t paintedRevision_ = 0;
    std::uint64_t paints_ = 0;
    // Clicks posted to the loop hold it weakly: they do nothing once the widgets are gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

GtkSceneWindow::GtkSceneWindow(platform::MessageLoop& loop, platform::DebugOutput& debug, std::string title)
    : loop_(loop), debug_(debug), title_(std::move(title)) {}

GtkSceneWindow::~GtkSceneWindow() {
    pump_.reset();
    widgets_.reset();
    if (toolkitUp_) {
        // Lets the display take the window away now rather than at the next event.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
}

bool GtkSceneWindow::StartToolkit() {
    if (toolkitTried_) {
        return toolkitUp_;
    }
    toolkitTried_ = true;
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
        debug_.Write(title_ + ": no display (neither DISPLAY nor WAYLAND_DISPLAY is set); the window is not shown");
        return false;
    }
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        debug_.Write(title_ + ": the display cannot be opened; the window is not shown");
        return false;
    }
    Gtk::Main::init_gtkmm_internals();
    toolkitUp_ = true;
    return true;
}

bool GtkSceneWindow::Show(TVisualScene& scene) {
    if (!StartToolkit()) {
        return false;
    }
    if (!widgets_) {
        widgets_ = std::make_unique<Widgets>(loop_, title_);
    }
    widgets_->Show(scene);
    if (!pump_) {
        pump_ = loop_.CreateTimer(kPumpInterval, [this] { Pump(); });
    }
    pump_->SetEnabled(true);
    Pump();
    return true;
}

void GtkSceneWindow::Hide() {
    if (!widgets_) {
        return;
    }
    widgets_->Hide();
    Pump();
    pump_->SetEnabled(false);
}

void GtkSceneWindow::BringToFront() {
    if (widgets_) {
        widgets_->Present();
        Pump();
    }
}

bool GtkSceneWindow::Visible() const {
    return widgets_ && widgets_->Visible();
}

std::uint64_t GtkSceneWindow::Paints() const {
    return widgets_ ? widgets_->Paints() : 0;
}

bool GtkSceneWindow::WritePicture(const std::filesystem::path& path) {
    std::string error = "nothing is shown";
    if (widgets_ && widgets_->WritePicture(path.string(), error)) {
        return true;
    }
    debug_.Write(title_ + ": cannot write " + path.string() + ": " + error);
    return false;
}

bool GtkSceneWindow::SimulateClick(int x, int y) {
    return widgets_ && widgets_->SimulateClick(x, y);
}

void GtkSceneWindow::Pump() {
    if (widgets_) {
        widgets_->RedrawIfChanged();
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}  // namespace duruz::ui::gtk
