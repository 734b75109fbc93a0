#pragma once

// Replies of the asset requests of a script copy (generation, download, batch generation, deletion) with their
// strict readers. Every defect is an InvalidResponseFailure "<context> returned invalid <kind> field <name>".
#include "core/result/JsonFwd.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace mz {

// The reply of a slot image generation.
struct SlotGenerationTicket {
    qint64 taskId = 0;
    qint64 assetId = 0;
    QString slotType;
    QString taskStatus;

    bool operator==(const SlotGenerationTicket&) const = default;
};

// The reply of an image download request: what the byte download needs.
struct AssetImageDownloadTicket {
    qint64 imageId = 0;
    QString fileName;
    QString downloadToken;

    bool operator==(const AssetImageDownloadTicket&) const = default;
};

// The bytes of a downloaded image; `contentType` is the media type in lower case, without parameters.
struct DownloadedImageBytes {
    QByteArray bytes;
    QString contentType;

    bool operator==(const DownloadedImageBytes&) const = default;
};

// A downloaded slot image with the service's file name.
struct AssetImageDownload {
    QByteArray bytes;
    QString fileName;
    QString contentType;

    bool operator==(const AssetImageDownload&) const = default;
};

// The reply of a whole-kind main-image generation: the parent task and its children, in order.
struct BatchMainImageGenerationReply {
    qint64 parentTaskId = 0;
    QString parentTaskStatus;
    QList<qint64> childTaskIds;
    qint64 batchAssetCount = 0;

    bool operator==(const BatchMainImageGenerationReply&) const = default;
};

// The reply of an asset deletion; the deletion command reads only the script version.
struct AssetDeletionReply {
    qint64 scriptVersion = 0;
    qint64 affectedShotCount = 0;
    bool imageCleared = false;
    std::optional<qint64> assetId;
    std::optional<qint64> assetVersion;
    bool voiceIdPresent = false;
    std::optional<qint64> voiceId;

    bool operator==(const AssetDeletionReply&) const = default;
};

// Context "asset image generation".
SlotGenerationTicket readSlotGenerationTicket(const Json& data);
// Context "asset image download request"; "status" must be "ready", else InvalidResponseFailure "asset image
// download request returned unsupported state".
AssetImageDownloadTicket readAssetImageDownloadTicket(const Json& data);
// Context "batch main image generation"; a child is read under "batch child[<index>]".
BatchMainImageGenerationReply readBatchMainImageGenerationReply(const Json& data);
// Context "script copy asset deletion"; "asset" may be absent or null.
AssetDeletionReply readAssetDeletionReply(const Json& data);

// The user's text for a business code of the download requests.
QString assetDownloadFailureText(const QString& businessCode);

} // namespace mz
