/*
 * Turns the JSON replies of the asset requests into plain records and maps download error codes to
 * the user's text. A reader fills its record field by field under one context text, and the first
 * defect throws, so a caller gets a complete record or none. The order of the reads therefore
 * decides which defect is reported when a reply has several. The readers share no state.
 */
#include "AssetRequestRecords.h"

#include "core/network/FieldReaders.h"
#include "core/result/AppFailure.h"

#include <nlohmann/json.hpp>

namespace mz {

SlotGenerationTicket readSlotGenerationTicket(const Json& data) {
    const QString context = QStringLiteral("asset image generation");
    SlotGenerationTicket ticket;
    ticket.taskId = requirePositiveIntField(data, "taskId", context);
    ticket.assetId = requirePositiveIntField(data, "assetId", context);
    ticket.slotType = requireStringField(data, "slotType", context);
    ticket.taskStatus = requireStringField(data, "taskStatus", context);
    return ticket;
}

AssetImageDownloadTicket readAssetImageDownloadTicket(const Json& data) {
    const QString context = QStringLiteral("asset image download request");
    // Tested ahead of the other fields, so a reply in another state is refused for that state and
    // not for a token it may lack.
    if (requireStringField(data, "status", context) != QLatin1String("ready"))
        throw InvalidResponseFailure(context + QStringLiteral(" returned unsupported state"));
    AssetImageDownloadTicket ticket;
    ticket.imageId = requirePositiveIntField(data, "imageId", context);
    ticket.fileName = requireStringField(data, "fileName", context);
    ticket.downloadToken = requireStringField(data, "downloadToken", context);
    // Checked but not kept: the ticket has no field for the expiry, yet a reply without a valid
    // one is refused.
    requirePositiveIntField(data, "expiresAt", context);
    return ticket;
}

BatchMainImageGenerationReply readBatchMainImageGenerationReply(const Json& data) {
    const QString context = QStringLiteral("batch main image generation");
    // Read first, so a defect in the list is reported ahead of one in the parent's fields.
    const Json children = requireListField(data, "childTasks", context);
    BatchMainImageGenerationReply reply;
    reply.parentTaskId = requirePositiveIntField(data, "parentTaskId", context);
    reply.parentTaskStatus = requireStringField(data, "parentTaskStatus", context);
    // Kept as sent; it is not compared with the number of children.
    reply.batchAssetCount = requirePositiveIntField(data, "batchAssetCount", context);
    reply.childTaskIds.reserve(static_cast<qsizetype>(children.size()));
    for (size_t i = 0; i < children.size(); ++i) {
        // The index is zero-based, so a bad second child is reported under "batch child[1]".
        const QString childContext = QStringLiteral("batch child[%1]").arg(i);
        const Json child =
            requireJsonObject(children[i], childContext + QStringLiteral(" returned invalid object field child"));
        reply.childTaskIds.append(requirePositiveIntField(child, "taskId", childContext));
    }
    return reply;
}

AssetDeletionReply readAssetDeletionReply(const Json& data) {
    const QString context = QStringLiteral("script copy asset deletion");
    AssetDeletionReply reply;
    const Json& asset = jsonField(data, "asset");
    // Null and an object pass. A text, number or list is refused here, before the script version
    // is read.
    if (!asset.is_null() && !asset.is_object())
        throw InvalidResponseFailure(context + QStringLiteral(" returned invalid object field asset"));
    reply.scriptVersion = requirePositiveIntField(data, "scriptVersion", context);
    // Without the key the record keeps its default, 0 here and false for the flag below. A key
    // that is present goes through the strict reader, so a wrong value is still an error.
    if (data.is_object() && data.contains("affectedShotCount"))
        reply.affectedShotCount = requireNonNegativeIntField(data, "affectedShotCount", context);
    if (data.is_object() && data.contains("imageCleared"))
        reply.imageCleared = requireBoolField(data, "imageCleared", context);
    // Without an asset object the ids and the version stay unset and voiceIdPresent stays false.
    if (asset.is_object()) {
        reply.assetId = requirePositiveIntField(asset, "assetId", context);
        reply.assetVersion = requirePositiveIntField(asset, "assetVersion", context);
        // Records that the key was sent, whatever its value: {"voiceId": null} sets the flag, an
        // asset without the key does not. An empty voiceId alone could not tell these two apart.
        reply.voiceIdPresent = asset.contains("voiceId");
        reply.voiceId = optionalPositiveIntField(asset, "voiceId", context);
    }
    return reply;
}

QString assetDownloadFailureText(const QString& businessCode) {
    if (businessCode == QLatin1String("download_rate_limited"))
        return QStringLiteral("图片下载过于频繁，请稍后再试");
    if (businessCode == QLatin1String("download_token_invalid"))
        return QStringLiteral("下载凭证已失效，请重新下载");
    if (businessCode == QLatin1String("asset_not_found") || businessCode == QLatin1String("image_invalid") ||
        businessCode == QLatin1String("image_download_media_missing"))
        return QStringLiteral("图片不存在或暂不可下载");
    if (businessCode == QLatin1String("image_variant_generate_failed"))
        return QStringLiteral("下载图片生成失败，请稍后重试");
    // Also the answer for an empty or unknown code, so the user gets a text in every case.
    return QStringLiteral("图片下载失败，请稍后重试");
}

} // namespace mz
