#pragma once

#include "ui/TVisualScene.h"

namespace duruz::ui {

// A borderless top-level window of a scene's size, centred on the screen, that draws the scene
// and hands clicks on its elements to it (on the loop's thread). Every call must be made on the
// loop's thread; the scene shown must outlive the window or the next Show of another scene.
class TSceneWindow {
public:
    virtual ~TSceneWindow() = default;
    // Shows the scene; false, nothing shown, where no window can be shown (no display): that is
    // said once on the debug output. Never throws but std::bad_alloc.
    virtual bool Show(TVisualScene& scene) = 0;
    // Hides the window and lets go of the scene: clicks still on their way are dropped. Nothing
    // when it is hidden. Never fails.
    virtual void Hide() = 0;
    // Raises the shown window above the others and gives it the focus; nothing when it is hidden.
    // The desktop may decline; that is not reported.
    virtual void BringToFront() = 0;
    [[nodiscard]] virtual bool Visible() const = 0;
};

}  // namespace duruz::ui
