#pragma once

#include "features/workbench/core/model/MentionCandidates.h"
#include "features/workbench/core/model/MentionTokens.h"

namespace mz {

// "personal::<sourceAssetId>" for a personal-library candidate, else "script_copy_asset:<assetId>:".
QString canonicalRefKeyOf(const MentionCandidate& candidate);
// The token a chosen candidate becomes (kind "scene", "person" or "prop").
MentionToken mentionTokenFromCandidate(const MentionCandidate& candidate);

} // namespace mz
