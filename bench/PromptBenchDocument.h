#pragma once

#include "features/workbench/core/model/StoryboardPromptDocument.h"

namespace mz::bench {

// A storyboard prompt of about 2,000 code units holding 40 character mentions (45 letters, "@", a 3-letter name and
// U+FFFC each): the size the typing benchmarks measure a keystroke against.
inline StoryboardPromptDocument fortyMentionPrompt() {
    const QString line =
        QStringLiteral("雨夜的码头上灯塔的光一遍遍扫过海面，渔船靠岸，人群在雨中慢慢散去，远处传来汽笛");
    const QString text = (line + line).left(45);
    QList<PromptSegment> segments;
    for (int i = 0; i < 40; ++i) {
        segments.append(TextSegment{text});
        MentionSegment m;
        m.mentionId = QStringLiteral("user:31:%1").arg(i);
        m.scriptAssetId = QString::number(900 + i % 12);
        m.assetType = WorkbenchAssetKind::character;
        m.origin = MentionOrigin::userInserted;
        m.nameSnapshot = QStringLiteral("人物%1").arg(i % 10);
        m.canonicalRefKey = QStringLiteral("script_copy_asset:%1:").arg(900 + i % 12);
        segments.append(m);
    }
    return StoryboardPromptDocument(std::move(segments));
}

} // namespace mz::bench
