#pragma once

#include "features/home/data/InspirationWorkRef.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace mz {

struct InspirationEpisode {
    qint64 id = 0;
    qint64 episodeNumber = 0;
    // "第<n>集"
    QString title;
    QString videoUrl;
    QString coverUrl;
    qint64 durationMs = 0;
    std::optional<qint64> width;
    std::optional<qint64> height;

    bool operator==(const InspirationEpisode&) const = default;
};

// A published work, made only by the readers of the list, the user work detail and the official work detail.
struct InspirationWork {
    // The numeric id as decimal text (shared by an official and a user work of one id: `workRef` tells them apart).
    QString key;
    InspirationWorkRef workRef;
    QString title;
    QString storyName;
    QString creatorName;
    QString creatorAvatarUrl;
    QString coverUrl;
    QString description;
    QString dramaType;
    qint64 viewCount = 0;
    qint64 forkCount = 0;
    QStringList episodeTitles;
    QList<InspirationEpisode> episodes;
    QStringList characterImageUrls;
    qint64 publishedAt = 0;
    QString date;
    bool isPinned = false;
    std::optional<qint64> pinOrder;
    qint64 episodeCount = 0;
    qint64 totalDurationSeconds = 0;
    qint64 usageCount = 0;
    bool forkable = true;

    bool operator==(const InspirationWork&) const = default;
};

// One page of the gallery list.
struct InspirationPage {
    QList<InspirationWork> items;
    int page = 1;
    int pageSize = 20;
    bool hasMore = false;
    QString querySnapshotId;
    std::optional<QString> nextCursor;

    bool operator==(const InspirationPage&) const = default;
};

// One playable address of one episode.
struct InspirationPlayToken {
    qint64 episodeId = 0;
    QString url;
    qint64 expiresAt = 0;
    qint64 durationSeconds = 0;
    std::optional<qint64> width;
    std::optional<qint64> height;

    bool operator==(const InspirationPlayToken&) const = default;
};

// The project a fork created.
struct ForkedProject {
    qint64 id = 0;
    QString title;
    qint64 currentStep = 1;

    bool operator==(const ForkedProject&) const = default;
};

// What the detail view plays for one episode.
struct InspirationPlaybackSource {
    QString url;
    qint64 expiresAt = 0;

    bool operator==(const InspirationPlaybackSource&) const = default;
};

} // namespace mz
