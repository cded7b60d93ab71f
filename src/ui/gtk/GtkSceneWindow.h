#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/DebugOutput.h"
#include "platform/MessageLoop.h"
#include "ui/TSceneWindow.h"

namespace duruz::ui::gtk {

// A scene window drawn with GTK 3 on the desktop's display. GTK runs on the loop's thread: while
// the window shows, a 10 ms timer of the loop lets GTK handle its events and redraw a scene whose
// texts changed; a click is handed to the scene through the loop, after GTK's own handling.
//
// The toolkit is started at the first Show. Where there is no display (neither DISPLAY nor
// WAYLAND_DISPLAY is set, or the display cannot be opened) nothing is shown and one line says so
// on the debug output. Nothing here throws but std::bad_alloc.
class GtkSceneWindow final : public TSceneWindow {
public:
    // title names the window for the desktop and in the debug line.
    GtkSceneWindow(platform::MessageLoop& loop, platform::DebugOutput& debug, std::string title);
    ~GtkSceneWindow() override;
    GtkSceneWindow(const GtkSceneWindow&) = delete;
    GtkSceneWindow& operator=(const GtkSceneWindow&) = delete;

    bool Show(TVisualScene& scene) override;
    void Hide() override;
    void BringToFront() override;
    [[nodiscard]] bool Visible() const override;

    // How often the shown scene has been painted; 0 before the first paint.
    [[nodiscard]] std::uint64_t Paints() const;
    // Draws the shown window into a PNG file; false (and a debug line) when nothing is shown or
    // the file cannot be written.
    bool WritePicture(const std::filesystem::path& path);
    // Delivers a left-button release at the point of the shown window as the display would; false
    // when nothing is shown.
    bool SimulateClick(int x, int y);

private:
    class Widgets;
    bool StartToolkit();
    void Pump();

    platform::MessageLoop& loop_;
    platform::DebugOutput& debug_;
    std::string title_;
    bool toolkitTried_ = false;
    bool toolkitUp_ = false;
    std::unique_ptr<Widgets> widgets_;
    std::unique_ptr<platform::Timer> pump_;
};

}  // namespace duruz::ui::gtk
