#pragma once

#include <QString>

namespace mz {

// Why a reference-image control is off: this build offers no uploader for reference images.
inline const QString referenceUploadUnavailable = QStringLiteral("暂不支持上传参考图");

} // namespace mz
