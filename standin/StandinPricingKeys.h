#pragma once

// The pricing task keys the stand-in's quote endpoint prices, spelled here as the service spells them and never
// taken from the client: a key the client misspells is then refused by the stand-in instead of passing both sides.
namespace mz {

struct StandinPricingKeys {
    const char* scriptGeneration = "script_gen";
    const char* scriptRegeneration = "script_regen";
    const char* styleReferenceGeneration = "style_reference_gen";
    const char* roleGeneration = "role_gen";
    const char* sceneGeneration = "scene_gen";
    const char* propGeneration = "prop_gen";
    const char* storyboardGeneration = "storyboard_gen";
    const char* storyboardVideo = "storyboard_video";
};

inline constexpr StandinPricingKeys standinPricingKeys{};

// Every key the quote endpoint prices.
inline constexpr const char* standinPricedKeys[] = {
    standinPricingKeys.scriptGeneration,         standinPricingKeys.scriptRegeneration,
    standinPricingKeys.styleReferenceGeneration, standinPricingKeys.roleGeneration,
    standinPricingKeys.sceneGeneration,          standinPricingKeys.propGeneration,
    standinPricingKeys.storyboardGeneration,     standinPricingKeys.storyboardVideo};

} // namespace mz
