#pragma once

#include <QColor>
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace mz {

struct AppSelectOption {
    QVariant value;
    QString label;
    bool enabled = true;
    bool operator==(const AppSelectOption& other) const;
};

// Values are integers or strings: numbers compare by value whatever their type, strings by text.
bool selectValueEquals(const QVariant& a, const QVariant& b);

struct AppSelectPill {
    QColor fill;
    QColor border;
    qreal borderWidth = 1;
    QColor shadow; // transparent: none
    qreal shadowBlur = 0;
    qreal shadowSpread = 0;
};
AppSelectPill selectPillDecoration(bool focused = false, bool hovered = false, bool open = false);

struct AppFlyoutBounds {
    qreal minWidth = 0;
    qreal maxWidth = 280;
    qreal maxHeight = 320;
};
AppFlyoutBounds selectFlyoutBounds(qreal triggerWidth);

// What a select shows and what a choice does. `mode` "field" (AppSelectField: a choice equal to the value
// selected when the menu opened calls nothing) or "plain" (AppSelect: every choice calls).
class AppSelectModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // A list of {value, label, enabled (optional, true)}.
    Q_PROPERTY(QVariantList options READ options WRITE setOptions NOTIFY changed)
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY changed)
    // Whether the caller handles changes (onChanged given); without it the select is read-only.
    Q_PROPERTY(bool hasHandler READ hasHandler WRITE setHasHandler NOTIFY changed)
    Q_PROPERTY(QString emptyLabel READ emptyLabel WRITE setEmptyLabel NOTIFY changed)
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(QString triggerText READ triggerText NOTIFY changed)
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)

public:
    explicit AppSelectModel(QObject* parent = nullptr) : QObject(parent) {}

    void setOptions(std::vector<AppSelectOption> options);
    QVariantList options() const;
    void setOptions(const QVariantList& options);
    QVariant value() const { return m_value; }
    void setValue(const QVariant& value);
    bool hasHandler() const { return m_hasHandler; }
    void setHasHandler(bool has);
    QString emptyLabel() const { return m_emptyLabel; }
    void setEmptyLabel(const QString& label);
    QString mode() const { return m_plain ? QStringLiteral("plain") : QStringLiteral("field"); }
    void setMode(const QString& mode);

    // The first option carrying the value; -1 when none does.
    int selectedIndex() const;
    QString triggerText() const;
    bool isEnabled() const;
    int count() const { return int(m_options.size()); }

    Q_INVOKABLE QString labelAt(int index) const;
    Q_INVOKABLE bool isSelected(int index) const { return index >= 0 && index == selectedIndex(); }
    Q_INVOKABLE bool enabledAt(int index) const;
    // The menu or flyout opened: later choices compare with the value selected now.
    Q_INVOKABLE void opened();
    // A row was chosen; emits chosen(value) when the rules say the caller hears of it. Returns whether it did.
    Q_INVOKABLE bool choose(int index);

    // For QML: the trigger's decoration (keys fill, border, borderWidth, shadow, shadowBlur, shadowSpread) and the
    // flyout's bounds (minWidth, maxWidth, maxHeight).
    Q_INVOKABLE QVariantMap pill(bool focused, bool hovered, bool open) const;
    Q_INVOKABLE QVariantMap flyoutBounds(qreal triggerWidth) const;

signals:
    void changed();
    void chosen(const QVariant& value);

private:
    std::vector<AppSelectOption> m_options;
    QVariant m_value;
    std::optional<QVariant> m_valueAtOpen;
    bool m_hasHandler = false;
    bool m_plain = false;
    QString m_emptyLabel = QStringLiteral("暂无可选项");
};

} // namespace mz
