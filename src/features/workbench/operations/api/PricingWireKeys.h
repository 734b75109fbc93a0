#pragma once

// The pricing task keys as the client sends them. The stand-in spells them on its own; a test compares the two.
namespace mz::pricingWireKeys {

inline constexpr const char* scriptGeneration = "script_gen";
inline constexpr const char* scriptRegeneration = "script_regen";
inline constexpr const char* styleReferenceGeneration = "style_reference_gen";
inline constexpr const char* roleGeneration = "role_gen";
inline constexpr const char* sceneGeneration = "scene_gen";
inline constexpr const char* propGeneration = "prop_gen";
inline constexpr const char* storyboardGeneration = "storyboard_gen";
inline constexpr const char* storyboardVideo = "storyboard_video";

} // namespace mz::pricingWireKeys
