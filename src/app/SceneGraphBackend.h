// Which scene graph draws the app's windows.
#pragma once

#include <QString>

namespace mz {

// Whether an OpenGL renderer string names a driver that rasterises on the CPU (Mesa's llvmpipe, softpipe and swrast,
// SwiftShader).
bool isSoftwareRasterizer(const QString& glRenderer);

// On a machine whose OpenGL draws on the CPU (no GPU, or a virtual machine), Qt Quick's software renderer: OpenGL
// there redraws the whole window for every frame, the software renderer repaints only what changed, at a small part of
// the CPU. A back end chosen in the environment (QT_QUICK_BACKEND, QSG_RHI_BACKEND) wins, and nothing is probed then.
// Call after the application object exists and before the first window. Returns the renderer probed, or empty.
QString chooseSceneGraphBackend();

} // namespace mz
