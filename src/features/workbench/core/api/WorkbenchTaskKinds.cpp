/*
 * Translates task scope kinds and recoverable task types to and from short text names. Each enum
 * has one table of value and name pairs, and both directions scan that table, so a name written by
 * one function is read back by its counterpart. The printed forms add the enum's own name in
 * front, and the FromName functions do not accept that longer form.
 */
#include "features/workbench/core/api/WorkbenchTaskKinds.h"

#include <array>
#include <utility>

namespace mz {

namespace {
// A scope kind without a row here still compiles, but then has an empty name and cannot be read
// back.
constexpr std::array<std::pair<WorkbenchTaskScopeKind, const char*>, 3> scopeNames{{
    {WorkbenchTaskScopeKind::user, "user"},
    {WorkbenchTaskScopeKind::project, "project"},
    {WorkbenchTaskScopeKind::copy, "copy"},
}};

// Value and name are paired explicitly, so reordering the enum leaves the texts unchanged.
constexpr std::array<std::pair<WorkbenchRecoverableTaskType, const char*>, 9> typeNames{{
    {WorkbenchRecoverableTaskType::scriptGeneration, "scriptGeneration"},
    {WorkbenchRecoverableTaskType::scriptPolishing, "scriptPolishing"},
    {WorkbenchRecoverableTaskType::assetGeneration, "assetGeneration"},
    {WorkbenchRecoverableTaskType::assetRegeneration, "assetRegeneration"},
    {WorkbenchRecoverableTaskType::assetImageGeneration, "assetImageGeneration"},
    {WorkbenchRecoverableTaskType::storyboardGeneration, "storyboardGeneration"},
    {WorkbenchRecoverableTaskType::shotVideoGeneration, "shotVideoGeneration"},
    {WorkbenchRecoverableTaskType::styleReferenceGeneration, "styleReferenceGeneration"},
    {WorkbenchRecoverableTaskType::export_, "export"},
}};

// A value that has no row yields a null QString instead of an error.
template <class E, std::size_t N> QString nameIn(const std::array<std::pair<E, const char*>, N>& names, E value) {
    for (const auto& [v, name] : names)
        if (v == value)
            return QString::fromLatin1(name);
    return {};
}

template <class E, std::size_t N>
std::optional<E> valueIn(const std::array<std::pair<E, const char*>, N>& names, const QString& text) {
    // The match is exact and case-sensitive: "export" finds export_, while "Export" or "export_"
    // finds nothing.
    for (const auto& [v, name] : names)
        if (text == QLatin1String(name))
            return v;
    return std::nullopt;
}
} // namespace

QString workbenchTaskScopeKindName(WorkbenchTaskScopeKind kind) {
    return nameIn(scopeNames, kind);
}
QString toString(WorkbenchTaskScopeKind kind) {
    return QStringLiteral("WorkbenchTaskScopeKind.") + workbenchTaskScopeKindName(kind);
}
std::optional<WorkbenchTaskScopeKind> workbenchTaskScopeKindFromName(const QString& name) {
    return valueIn(scopeNames, name);
}

QString workbenchRecoverableTaskTypeName(WorkbenchRecoverableTaskType type) {
    return nameIn(typeNames, type);
}
QString toString(WorkbenchRecoverableTaskType type) {
    return QStringLiteral("WorkbenchRecoverableTaskType.") + workbenchRecoverableTaskTypeName(type);
}
std::optional<WorkbenchRecoverableTaskType> workbenchRecoverableTaskTypeFromName(const QString& name) {
    return valueIn(typeNames, name);
}

} // namespace mz
