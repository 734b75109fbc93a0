#pragma once

#include "features/workbench/core/model/EpisodeDownloadRecords.h"

#include <QString>

namespace mz {

// Downloadable and with an export to download from.
bool isSelectableDownloadEntry(const EpisodeDownloadEntry& entry);

// The row's second line: the quality and length, the export's progress, or why it cannot be downloaded.
QString episodeDownloadStatusText(const EpisodeDownloadEntry& entry);

// The suggested file name of an episode: its display name (else "episode-<id>") with the nine characters no file
// name may hold replaced by "_", then ".mp4".
QString episodeDownloadFileName(const EpisodeDownloadResult& result);

} // namespace mz
