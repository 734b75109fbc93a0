#pragma once

// The pricing task keys as the service spells them: the one place where the client and the stand-in take them
// from. Header only, so the stand-in includes it without linking the client.
namespace mz::pricingWireKeys {

inline constexpr const char* scriptGeneration = "script_gen";
inline constexpr const char* scriptRegeneration = "script_regen";
inline constexpr const char* styleReferenceGeneration = "style_reference_gen";
inline constexpr const char* roleGeneration = "role_gen";
inline constexpr const char* sceneGeneration = "scene_gen";
inline constexpr const char* propGeneration = "prop_gen";
inline constexpr const char* storyboardGeneration = "storyboard_gen";
inline constexpr const char* storyboardVideo = "storyboard_video";

// Every key the quote endpoint prices, in the client's declaration order.
inline constexpr const char* all[] = {scriptGeneration, scriptRegeneration, styleReferenceGeneration, roleGeneration,
                                      sceneGeneration,  propGeneration,     storyboardGeneration,     storyboardVideo};

} // namespace mz::pricingWireKeys
