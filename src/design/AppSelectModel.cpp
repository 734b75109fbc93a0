/*
 * Keeps a select's options and current value, and works out from them the selected row, the
 * trigger text and whether a choice counts. The selected row is searched afresh on each call, so
 * it follows both the options and the value. A choice is only announced through chosen: the model
 * leaves its own value alone, and the owner has to set it. The free functions supply value
 * comparison, trigger decoration and flyout bounds.
 */
#include "AppSelectModel.h"

#include "Palette.h"

namespace mz {

using namespace palette;

namespace {
bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}
} // namespace

// Null or invalid values equal nothing, not even each other, so an unset value selects no row.
// Numbers meet as doubles: an int 3 from C++ matches a double 3.0 from QML.
bool selectValueEquals(const QVariant& a, const QVariant& b) {
    if (!a.isValid() || a.isNull() || !b.isValid() || b.isNull())
        return false;
    if (isNumber(a) && isNumber(b))
        return a.toDouble() == b.toDouble();
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return a.toString() == b.toString();
    return a == b;
}

bool AppSelectOption::operator==(const AppSelectOption& other) const {
    return selectValueEquals(value, other.value) && label == other.label && enabled == other.enabled;
}

// Open outranks focused, and focused outranks hovered, for border and shadow. The fill looks at
// focus and hover only, so opening does not change it.
AppSelectPill selectPillDecoration(bool focused, bool hovered, bool open) {
    AppSelectPill pill;
    pill.fill = focused ? withOpacity(gold, 0.14) : hovered ? withOpacity(white, 0.18) : withOpacity(white, 0.12);
    if (open) {
        pill.border = QColor::fromRgba(goldLight);
        pill.borderWidth = 1.5;
    } else if (focused) {
        pill.border = withOpacity(gold, 0.72);
    } else if (hovered) {
        pill.border = withOpacity(white, 0.34);
    } else {
        pill.border = withOpacity(white, 0.22);
    }
    if (open) {
        pill.shadow = withOpacity(goldLight, 0.18);
        pill.shadowSpread = 2;
    } else if (focused) {
        pill.shadow = withOpacity(gold, 0.10);
        pill.shadowBlur = 10;
        pill.shadowSpread = 1;
    } else {
        pill.shadow = QColor::fromRgba(transparent);
    }
    return pill;
}

// Negative widths count as 0. A trigger of 200 gives a width between 200 and 280; one of 400 gives
// exactly 400, because the maximum never drops below the minimum.
AppFlyoutBounds selectFlyoutBounds(qreal triggerWidth) {
    const qreal measured = std::max<qreal>(0, triggerWidth);
    return {measured, std::max<qreal>(measured, 280), 320};
}

void AppSelectModel::setOptions(std::vector<AppSelectOption> options) {
    m_options = std::move(options);
    emit changed();
}

QVariantList AppSelectModel::options() const {
    QVariantList out;
    for (const auto& o : m_options) {
        out << QVariantMap{{QStringLiteral("value"), o.value},
                           {QStringLiteral("label"), o.label},
                           {QStringLiteral("enabled"), o.enabled}};
    }
    return out;
}

void AppSelectModel::setOptions(const QVariantList& options) {
    std::vector<AppSelectOption> parsed;
    for (const QVariant& entry : options) {
        const QVariantMap map = entry.toMap();
        // An entry without "enabled" can be chosen. One that is not a map becomes an option with
        // an invalid value and an empty label, which can never be the selected row.
        parsed.push_back({map.value(QStringLiteral("value")), map.value(QStringLiteral("label")).toString(),
                          map.value(QStringLiteral("enabled"), true).toBool()});
    }
    setOptions(std::move(parsed));
}

// Emits even when the value is the same, unlike the setters below.
void AppSelectModel::setValue(const QVariant& value) {
    m_value = value;
    emit changed();
}

void AppSelectModel::setHasHandler(bool has) {
    if (has == m_hasHandler)
        return;
    m_hasHandler = has;
    emit changed();
}

void AppSelectModel::setEmptyLabel(const QString& label) {
    if (label == m_emptyLabel)
        return;
    m_emptyLabel = label;
    emit changed();
}

void AppSelectModel::setMode(const QString& mode) {
    // Any text other than "plain" means field mode.
    const bool plain = mode == QLatin1String("plain");
    if (plain == m_plain)
        return;
    m_plain = plain;
    emit changed();
}

int AppSelectModel::selectedIndex() const {
    for (size_t i = 0; i < m_options.size(); ++i) {
        if (selectValueEquals(m_options[i].value, m_value))
            return int(i);
    }
    return -1;
}

QString AppSelectModel::triggerText() const {
    const int index = selectedIndex();
    return index >= 0 ? m_options[size_t(index)].label : m_emptyLabel;
}

// An empty list, or one with every option disabled, also disables the select.
bool AppSelectModel::isEnabled() const {
    if (!m_hasHandler)
        return false;
    return std::any_of(m_options.begin(), m_options.end(), [](const AppSelectOption& o) { return o.enabled; });
}

QString AppSelectModel::labelAt(int index) const {
    return index >= 0 && index < count() ? m_options[size_t(index)].label : QString();
}

bool AppSelectModel::enabledAt(int index) const {
    return index >= 0 && index < count() && m_options[size_t(index)].enabled;
}

void AppSelectModel::opened() {
    const int index = selectedIndex();
    // With nothing selected an invalid value is stored, which still counts as a remembered one; it
    // equals nothing, so the next choice is always announced.
    m_valueAtOpen = index >= 0 ? m_options[size_t(index)].value : QVariant();
}

bool AppSelectModel::choose(int index) {
    if (!isEnabled() || !enabledAt(index))
        return false;
    // Taken as a copy, so it stays intact if a receiver of chosen replaces the options.
    const QVariant picked = m_options[size_t(index)].value;
    if (!m_plain) {
        const int current = selectedIndex();
        // The value at opening wins over the current one, which serves only until opened() has
        // first been called. If 1 was selected at opening and the value has since become 2,
        // picking 1 is silent and picking 2 is announced.
        const QVariant reference = m_valueAtOpen  ? *m_valueAtOpen
                                   : current >= 0 ? m_options[size_t(current)].value
                                                  : QVariant();
        if (selectValueEquals(picked, reference))
            return false;
    }
    emit chosen(picked);
    return true;
}

QVariantMap AppSelectModel::pill(bool focused, bool hovered, bool open) const {
    const AppSelectPill p = selectPillDecoration(focused, hovered, open);
    return {{QStringLiteral("fill"), p.fill},
            {QStringLiteral("border"), p.border},
            {QStringLiteral("borderWidth"), p.borderWidth},
            {QStringLiteral("shadow"), p.shadow},
            {QStringLiteral("shadowBlur"), p.shadowBlur},
            {QStringLiteral("shadowSpread"), p.shadowSpread}};
}

QVariantMap AppSelectModel::flyoutBounds(qreal triggerWidth) const {
    const AppFlyoutBounds b = selectFlyoutBounds(triggerWidth);
    return {{QStringLiteral("minWidth"), b.minWidth},
            {QStringLiteral("maxWidth"), b.maxWidth},
            {QStringLiteral("maxHeight"), b.maxHeight}};
}

} // namespace mz
