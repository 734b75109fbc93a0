#include "features/account/api/AvatarPicker.h"

#include "core/async/SharedFuture.h"
#include "core/result/Exceptions.h"
#include "design/Theme.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTranslator>
#include <QUrl>

#include <utility>

namespace mz {

namespace {

// "图片 (*.png *.jpg)": the dialog shows the filter as written, so it names the extensions plainly; the list
// matches them in any case (listCaseInsensitively).
QString nameFilter(const QString& label, const QStringList& extensions) {
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns << QStringLiteral("*.") + extension.toLower();
    return QStringLiteral("%1 (%2)").arg(label, patterns.join(QLatin1Char(' ')));
}

// Every module the non-native file dialog imports. Qt 6.4 makes the dialog's popup only when it opens and crashes
// when one of them is missing (Qt.labs.folderlistmodel, for one), so they are checked before.
const QByteArray dialogModulesProbe = QByteArrayLiteral("import Qt.labs.folderlistmodel\n"
                                                        "import QtQuick\n"
                                                        "import QtQuick.Controls\n"
                                                        "import QtQuick.Controls.impl\n"
                                                        "import QtQuick.Dialogs\n"
                                                        "import QtQuick.Dialogs.quickimpl\n"
                                                        "import QtQuick.Layouts\n"
                                                        "QtObject {}\n");

const QByteArray dialogSource = QByteArrayLiteral("import QtQuick.Dialogs\n"
                                                  "FileDialog {\n"
                                                  "    fileMode: FileDialog.OpenFile\n"
                                                  "    acceptLabel: \"打开\"\n"
                                                  "    rejectLabel: \"取消\"\n"
                                                  "}\n");

const QByteArray saveDialogSource = QByteArrayLiteral("import QtQuick.Dialogs\n"
                                                      "FileDialog {\n"
                                                      "    fileMode: FileDialog.SaveFile\n"
                                                      "    acceptLabel: \"保存\"\n"
                                                      "    rejectLabel: \"取消\"\n"
                                                      "}\n");

// The few labels of the non-native dialog that it does not take as properties.
class FileDialogLabels final : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (qstrcmp(context, "FileDialog") == 0) {
            if (qstrcmp(sourceText, "File name") == 0)
                return QStringLiteral("文件名");
            if (qstrcmp(sourceText, "Filter") == 0)
                return QStringLiteral("类型");
        }
        // The dialog's buttons are standard buttons: Qt 6.4 labels them from the platform theme, not from the
        // dialog's accept and reject labels.
        if (qstrcmp(context, "QPlatformTheme") == 0) {
            if (qstrcmp(sourceText, "Open") == 0)
                return QStringLiteral("打开");
            if (qstrcmp(sourceText, "Save") == 0)
                return QStringLiteral("保存");
            if (qstrcmp(sourceText, "Cancel") == 0)
                return QStringLiteral("取消");
        }
        return {};
    }
};

void installLabelsOnce() {
    static FileDialogLabels* labels = nullptr;
    if (labels || !QCoreApplication::instance())
        return;
    // Qt's own Chinese texts for what Qt draws (its dialogs' other labels, messages), then ours over them: the
    // translator installed last is asked first.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QString& name : {QStringLiteral("qtbase_zh_CN"), QStringLiteral("qtdeclarative_zh_CN")}) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(name, folder))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
    labels = new FileDialogLabels(QCoreApplication::instance());
    QCoreApplication::installTranslator(labels);
}

void useDarkPalette(QQuickWindow* window);

// Everything a file dialog needs before it is made: its modules, the app's texts, language and dark colours.
std::unique_ptr<QQmlComponent> fileDialogComponent(QQmlEngine* engine, QQuickItem* item, const QByteArray& source) {
    QQmlComponent probe(engine);
    probe.setData(dialogModulesProbe, QUrl());
    // Qt 6.4 also crashes creating a component that is not ready.
    if (!probe.isReady())
        throw AvatarPickerUnavailable(QStringLiteral("The file dialog cannot be made: ") +
                                      probe.errorString().trimmed());
    auto component = std::make_unique<QQmlComponent>(engine);
    component->setData(source, QUrl());
    if (!component->isReady())
        throw AvatarPickerUnavailable(QStringLiteral("The file dialog cannot be made: ") +
                                      component->errorString().trimmed());
    installLabelsOnce();
    // Its sizes and dates in the app's language.
    Theme::installAppLocale();
    useDarkPalette(item->window());
    return component;
}

// The dialog draws with the window's palette: the app's dark colours. The app's own components do not read the
// palette, so setting it on the window changes nothing else.
void useDarkPalette(QQuickWindow* window) {
    auto* palette = window->property("palette").value<QObject*>();
    if (!palette)
        return;
    const QList<std::pair<const char*, QColor>> roles = {{"window", QColor(0xFF211F1B)},
                                                         {"windowText", QColor(0xFFF4F0E6)},
                                                         {"base", QColor(0xFF171512)},
                                                         {"alternateBase", QColor(0xFF2A2722)},
                                                         {"text", QColor(0xFFF4F0E6)},
                                                         {"button", QColor(0xFF2A2722)},
                                                         {"buttonText", QColor(0xFFF4F0E6)},
                                                         {"light", QColor(0xFF2A2722)},
                                                         {"midlight", QColor(0xFF302C25)},
                                                         {"mid", QColor(0xFF3C372E)},
                                                         {"dark", QColor(0xFF3C372E)},
                                                         {"shadow", QColor(0xFF000000)},
                                                         // A deep gold under light text: the current row reads.
                                                         {"highlight", QColor(0xFF8C6D3E)},
                                                         {"highlightedText", QColor(0xFFF4F0E6)},
                                                         {"placeholderText", QColor(0xFF837C70)},
                                                         {"toolTipBase", QColor(0xFF2A2722)},
                                                         {"toolTipText", QColor(0xFFF4F0E6)},
                                                         {"brightText", QColor(0xFFFFFFFF)},
                                                         {"link", QColor(0xFFE0C38F)}};
    for (const auto& [role, colour] : roles)
        palette->setProperty(role, colour);
}

// The dialog's folder path bar draws a plain white rectangle (its style sets only the border), under the light text
// of the palette. It gets the text field's dark ground, and a mid tone for its border and the arrows between the
// folders, which it draws in the button colour. The bar exists once the dialog is open.
void darkenFolderPathBars(QQuickItem* item) {
    if (!item)
        return;
    if (item->inherits("QQuickFolderBreadcrumbBar")) {
        if (auto* palette = item->property("palette").value<QObject*>())
            palette->setProperty("button", QColor(0xFF6B6458));
        if (auto* background = item->property("background").value<QQuickItem*>())
            background->setProperty("color", QColor(0xFF171512));
        return;
    }
    for (QQuickItem* child : item->childItems())
        darkenFolderPathBars(child);
}

// Qt 6.4's dialog labels its accept button "Open" in every mode: a save dialog's says what it does. The button
// exists once the dialog is open.
bool labelAcceptButton(QQuickItem* item, const QString& from, const QString& to) {
    if (!item)
        return false;
    if (item->inherits("QQuickAbstractButton") && item->property("text").toString() == from)
        return item->setProperty("text", to);
    for (QQuickItem* child : item->childItems()) {
        if (labelAcceptButton(child, from, to))
            return true;
    }
    return false;
}

// The dialog's globs are case-sensitive on Linux, yet "Scene.TXT" or "IMG_1.JPG" must be listed too: its folder
// model matches without case. The list exists once the dialog is open.
bool listCaseInsensitively(QQuickItem* item) {
    if (!item)
        return false;
    if (item->objectName() == QLatin1String("fileDialogListView")) {
        if (auto* folders = item->property("model").value<QObject*>())
            return folders->setProperty("caseSensitive", false);
        return false;
    }
    for (QQuickItem* child : item->childItems()) {
        if (listCaseInsensitively(child))
            return true;
    }
    return false;
}

// Completes the promise once with the dialog's answer, then lets the dialog go.
class FileDialogWatcher : public QObject {
    Q_OBJECT

public:
    FileDialogWatcher(QObject* dialog, SharedPromise<std::optional<PickedFile>> promise,
                      std::shared_ptr<QUrl> lastFolder)
        : QObject(dialog), m_dialog(dialog), m_promise(std::move(promise)), m_lastFolder(std::move(lastFolder)) {
        connect(dialog, SIGNAL(accepted()), this, SLOT(onAccepted()));
        connect(dialog, SIGNAL(rejected()), this, SLOT(onRejected()));
    }
    ~FileDialogWatcher() override { m_promise.complete(std::nullopt); }

public slots:
    void onAccepted() {
        const QUrl url = m_dialog->property("selectedFile").toUrl();
        if (url.isLocalFile()) {
            const QString path = url.toLocalFile();
            *m_lastFolder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
            m_promise.complete(PickedFile{path, std::nullopt, QFileInfo(path).fileName()});
        }
        finish();
    }
    void onRejected() {
        // A folder the user went to and left without picking is also where the next dialog opens.
        const QUrl folder = m_dialog->property("currentFolder").toUrl();
        if (folder.isLocalFile() && QFileInfo(folder.toLocalFile()).isDir())
            *m_lastFolder = folder;
        finish();
    }

private:
    void finish() {
        m_promise.complete(std::nullopt);
        m_dialog->deleteLater();
    }

    QObject* m_dialog;
    SharedPromise<std::optional<PickedFile>> m_promise;
    std::shared_ptr<QUrl> m_lastFolder;
};

QCoro::Task<std::optional<PickedFile>> awaitChoice(QObject* dialog, std::shared_ptr<QUrl> lastFolder) {
    SharedPromise<std::optional<PickedFile>> promise;
    new FileDialogWatcher(dialog, promise, std::move(lastFolder));
    QMetaObject::invokeMethod(dialog, "open");
    co_return co_await promise.future();
}

} // namespace

AvatarFilePicker::~AvatarFilePicker() = default;

QUrl QuickFileDialogPicker::startFolder() const {
    if (m_lastFolder->isLocalFile() && QFileInfo(m_lastFolder->toLocalFile()).isDir())
        return *m_lastFolder;
    const QString pictures = QStandardPaths::writableLocation(m_texts.startLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return QUrl::fromLocalFile(pictures);
    return QUrl::fromLocalFile(QDir::homePath());
}

QCoro::Task<std::optional<PickedFile>> QuickFileDialogPicker::pickImage(QObject* context, QStringList extensions) {
    QQmlEngine* engine = qmlEngine(context);
    auto* item = qobject_cast<QQuickItem*>(context);
    if (!engine || !item || !item->window())
        co_return std::nullopt;
    const std::unique_ptr<QQmlComponent> component = fileDialogComponent(engine, item, dialogSource);
    QObject* dialog = component->createWithInitialProperties(
        {{QStringLiteral("title"), m_texts.title},
         {QStringLiteral("nameFilters"), QStringList{nameFilter(m_texts.filterLabel, extensions)}},
         {QStringLiteral("currentFolder"), startFolder()},
         {QStringLiteral("parentWindow"), QVariant::fromValue(static_cast<QWindow*>(item->window()))}});
    if (!dialog)
        throw AvatarPickerUnavailable(QStringLiteral("The file dialog cannot be made: ") +
                                      component->errorString().trimmed());
    dialog->setParent(item);
    auto choosing = awaitChoice(dialog, m_lastFolder);
    darkenFolderPathBars(item->window()->contentItem());
    listCaseInsensitively(item->window()->contentItem());
    co_return co_await std::move(choosing);
}

QCoro::Task<std::optional<QString>> chooseSaveFile(QObject* context, QString title, QStringList nameFilters,
                                                   QUrl folder, QString suggestedName) {
    QQmlEngine* engine = context ? qmlEngine(context) : nullptr;
    auto* item = qobject_cast<QQuickItem*>(context);
    if (!engine || !item || !item->window())
        co_return std::nullopt;
    std::unique_ptr<QQmlComponent> component;
    try {
        component = fileDialogComponent(engine, item, saveDialogSource);
    } catch (const AvatarPickerUnavailable& unavailable) {
        qWarning().noquote() << "file_dialog.save.unavailable" << unavailable.message();
        co_return std::nullopt;
    }
    QObject* dialog = component->createWithInitialProperties(
        {{QStringLiteral("title"), title},
         {QStringLiteral("nameFilters"), nameFilters},
         {QStringLiteral("currentFolder"), folder},
         {QStringLiteral("selectedFile"), QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(suggestedName))},
         {QStringLiteral("parentWindow"), QVariant::fromValue(static_cast<QWindow*>(item->window()))}});
    if (!dialog)
        co_return std::nullopt;
    dialog->setParent(item);
    auto choosing = awaitChoice(dialog, std::make_shared<QUrl>());
    darkenFolderPathBars(item->window()->contentItem());
    // The button box is filled after the dialog opened: the label is set at the first frame that shows it.
    QQuickWindow* window = item->window();
    auto relabel = std::make_shared<QMetaObject::Connection>();
    const auto once = [window, relabel]() {
        if (labelAcceptButton(window->contentItem(), QStringLiteral("打开"), QStringLiteral("保存")))
            QObject::disconnect(*relabel);
    };
    once();
    *relabel = QObject::connect(window, &QQuickWindow::afterAnimating, dialog, once);
    const std::optional<PickedFile> chosen = co_await std::move(choosing);
    if (!chosen)
        co_return std::nullopt;
    co_return chosen->path;
}

const Provider<std::shared_ptr<AvatarFilePicker>> avatarFilePickerProvider{
    "avatarFilePickerProvider",
    [](Ref&) -> std::shared_ptr<AvatarFilePicker> { return std::make_shared<QuickFileDialogPicker>(); }};

} // namespace mz

#include "AvatarPicker.moc"
