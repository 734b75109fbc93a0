/*
 * Carries out the creation and deletion of custom styles and writes their outcome into the
 * workbench state. A creation checks the form, runs the create function inside an operation and
 * adds the new style to the state's list; a deletion calls the service first and opens its
 * operation only for the result. Failures of the service become the state's notice rather than
 * exceptions for the caller. Changes to the state go through an operation as functions from old
 * state to new, and the catalog is invalidated separately so that it loads again. The coroutines
 * share the dependencies, so they can finish after the controller object is gone.
 */
#include "WorkbenchStyleController.h"

#include "core/network/ApiEnvelope.h"
#include "core/result/Exceptions.h"
#include "features/workbench/core/controller/WorkbenchController.h"
#include "features/workbench/operations/tasks/PaidSubmission.h"

#include <QPointer>

namespace mz {

namespace {

using StyleControllerDeps = WorkbenchStyleController::Dependencies;

// The returned function owns its text and works on a copy of the state it is given, so it can be
// applied later and leaves the other fields as they are then.
WorkbenchMutation styleControllerNotice(QString notice) {
    return [notice](const WorkbenchState& state) {
        WorkbenchState next = state;
        next.notice = notice;
        return next;
    };
}

bool styleControllerIsCurrent(const WorkbenchOperation& operation) {
    return operation.status() == WorkbenchCommitStatus::applied;
}

// Counts code points, not UTF-16 units: an emoji outside the basic plane is 1 here but 2 in
// QString::size, so a name of six such emoji still meets the limit of 6.
qsizetype styleControllerLength(const QString& text) {
    return text.toUcs4().size();
}

QString styleControllerTrimmed(const std::optional<QString>& text) {
    return text ? text->trimmed() : QString();
}

QCoro::Task<bool> styleControllerNoticeAction(QString notice, std::shared_ptr<OperationStateEmitter> emitter) {
    emitter->emitUpdate(styleControllerNotice(std::move(notice)));
    co_return false;
}

SelectedStyle styleControllerSelected(const WorkbenchCustomStyle& made) {
    // The image order matches the gallery's: the generated one, else the reference, else an empty
    // url.
    return SelectedStyle{QString::number(made.styleId), made.name, customStyleCategoryName,
                         made.generatedImageUrl   ? *made.generatedImageUrl
                         : made.referenceImageUrl ? *made.referenceImageUrl
                                                  : QString()};
}

// The creation inside its operation: the new style joins the state's custom styles; a refusal or failure becomes
// the notice. `saved` is set whenever the style exists on the service: also when its reference task failed or its
// end could not be read (the style is listed then too, and the notice says what became of the reference).
QCoro::Task<bool> styleControllerCreateAction(CreateWorkbenchStyleFunction create, WorkbenchStyleCreateArgs args,
                                              std::shared_ptr<bool> saved,
                                              std::shared_ptr<OperationStateEmitter> emitter) {
    // Three results are gathered before anything is emitted: the style's record if it is known,
    // the text to show (empty after a plain success), and whether the service kept a style for
    // which no record came back.
    std::optional<WorkbenchStyleCreation> creation;
    QString notice;
    bool answer = false;
    try {
        auto creating = create(std::move(args));
        creation.emplace(co_await std::move(creating));
    } catch (const WorkbenchBusinessFailure& failure) {
        // A refusal that names a style id means the style was stored although the request failed.
        // There is no record to list in that case, so only the notice tells of it and the action
        // answers true.
        answer = failure.styleId().has_value();
        notice = answer ? styleControllerMessages::savedButFailedPrefix + failure.message() : failure.message();
    } catch (const StyleReferenceUnfinishedFailure& unfinished) {
        // This failure brings the created style along, so the code below lists it just as after a
        // success. A task message of blanks is trimmed to nothing and replaced by the general
        // text.
        creation = unfinished.creation();
        const QString said = unfinished.taskMessage().value_or(QString()).trimmed();
        notice = unfinished.stillRunning() ? styleControllerMessages::referenceStillRunning
                                           : styleControllerMessages::savedButFailedPrefix +
                                                 (said.isEmpty() ? styleControllerMessages::referenceFailed : said);
    } catch (const AppFailure& failure) {
        // An answer lost after the service may have created the style: being submitted, and the next press of the
        // same form asks again under the same key.
        notice = PaidSubmission::isUnsettled(failure) ? styleControllerMessages::submitting : failure.userMessage();
    }
    // Set before the check of the operation: the caller must reload the catalog for a stored style
    // even when this operation is no longer current and nothing may be emitted.
    if (creation || answer)
        *saved = true;
    if (!styleControllerIsCurrent(emitter->operation()))
        co_return false;
    if (!creation) {
        emitter->emitUpdate(styleControllerNotice(notice));
        co_return answer;
    }
    const SelectedStyle style = styleControllerSelected(creation->style);
    // Style and notice change in one step. An empty notice leaves the state's present one
    // untouched instead of clearing it.
    emitter->emitUpdate([style, notice](const WorkbenchState& state) {
        WorkbenchState next = state;
        next.customStyles.append(style);
        if (!notice.isEmpty())
            next.notice = notice;
        return next;
    });
    co_return true;
}

QCoro::Task<bool> styleControllerCreate(std::shared_ptr<const StyleControllerDeps> deps,
                                        WorkbenchStyleCreateArgs args) {
    // The operation is begun before the form is checked, because a refused form reports its notice
    // through it too.
    const WorkbenchOperation operation = deps->beginOperation();
    // Trimming comes before measuring, and the trimmed texts are the ones sent: a name of three
    // letters with blanks around it counts as 3. For a creation with a reference image they also
    // feed the key of the paid request, so blanks at the ends do not make a new one.
    args.name = args.name.trimmed();
    args.prompt = args.prompt.trimmed();
    const QString url = styleControllerTrimmed(args.referenceImageUrl);
    args.referenceImageUrl = url.isEmpty() ? std::nullopt : std::optional<QString>(url);
    const qsizetype nameLength = styleControllerLength(args.name);
    const qsizetype promptLength = styleControllerLength(args.prompt);
    if (nameLength < 1 || nameLength > 6 || promptLength < 1 || promptLength > 1000) {
        operation.commit(styleControllerNotice(styleControllerMessages::invalidForm));
        co_return false;
    }
    // Both a missing getter and a getter that returns a null function end in the notice that the
    // service is unavailable.
    const CreateWorkbenchStyleFunction create = deps->createFunction ? deps->createFunction() : nullptr;
    if (!create) {
        std::function<QCoro::Task<bool>(std::shared_ptr<OperationStateEmitter>)> unavailable =
            [](std::shared_ptr<OperationStateEmitter> emitter) {
                return styleControllerNoticeAction(styleControllerMessages::serviceUnavailable, std::move(emitter));
            };
        auto refusing = runStyleOperation(operation, std::move(unavailable));
        co_await std::move(refusing);
        co_return false;
    }
    // The action's bool comes back only when the operation was applied. This shared flag survives
    // the other outcomes and still tells that a style exists on the service.
    auto saved = std::make_shared<bool>(false);
    std::function<QCoro::Task<bool>(std::shared_ptr<OperationStateEmitter>)> action =
        [create, args, saved](std::shared_ptr<OperationStateEmitter> emitter) {
            return styleControllerCreateAction(create, args, saved, std::move(emitter));
        };
    auto running = runStyleOperation(operation, std::move(action));
    const WorkbenchCommandResult<bool> result = co_await std::move(running);
    // True needs both an applied operation and a true answer from the action; a style saved under
    // an overtaken operation gives false here but still reloads the catalog below.
    const bool created = result.isApplied() && result.value.value_or(false);
    // A style whose reference image failed still exists: the catalog shows it after a reload.
    if (created || *saved)
        deps->invalidateStyles();
    co_return created;
}

QCoro::Task<bool> styleControllerDelete(std::shared_ptr<const StyleControllerDeps> deps, qint64 styleId) {
    // An id below 1 is turned away without a request, an operation or a notice.
    if (styleId < 1)
        co_return false;
    const DeleteWorkbenchStyleFunction remove = deps->deleteFunction ? deps->deleteFunction() : nullptr;
    if (!remove) {
        deps->beginOperation().commit(styleControllerNotice(styleControllerMessages::serviceUnavailable));
        co_return false;
    }
    std::optional<QString> failure;
    // Whatever the request throws ends as a text in `failure`: a business refusal with its own
    // message, other app failures with their user message, anything else with the fixed text. The
    // code after it has just two cases, failed or not.
    try {
        auto deleting = remove(styleId);
        co_await std::move(deleting);
    } catch (const WorkbenchBusinessFailure& business) {
        failure = business.message();
    } catch (const AppFailure& app) {
        failure = app.userMessage();
    } catch (...) {
        failure = styleControllerMessages::deleteFailed;
    }
    // Begun after the reply, unlike in the creation, so nothing is awaited between the operation's
    // start and its commit.
    const WorkbenchOperation operation = deps->beginOperation();
    if (failure) {
        operation.commit(styleControllerNotice(*failure));
        co_return false;
    }
    // The state keeps style ids as decimal text, so the number is converted once for the
    // comparison: 42 removes the entries whose id is "42".
    const QString idText = QString::number(styleId);
    const WorkbenchCommitStatus status = operation.commit([idText](const WorkbenchState& state) {
        WorkbenchState next = state;
        next.notice = styleControllerMessages::deleted;
        next.customStyles.removeIf([&idText](const SelectedStyle& style) { return style.styleId == idText; });
        return next;
    });
    if (status != WorkbenchCommitStatus::applied)
        co_return false;
    deps->invalidateStyles();
    co_return true;
}

} // namespace

QCoro::Task<WorkbenchCommandResult<bool>>
runStyleOperation(WorkbenchOperation operation,
                  std::function<QCoro::Task<bool>(std::shared_ptr<OperationStateEmitter>)> action) {
    std::function<bool(const bool&)> acceptAll;
    return runCommandActionWithValue<bool>(std::move(operation), std::move(action), std::move(acceptAll));
}

// The dependencies are const and shared. Each coroutine takes its own pointer to them, so
// destroying the controller does not pull them from under a call that is still waiting.
WorkbenchStyleController::WorkbenchStyleController(Dependencies dependencies)
    : m_dependencies(std::make_shared<const Dependencies>(std::move(dependencies))) {}

QCoro::Task<bool> WorkbenchStyleController::createCustomStyle(QString name, QString prompt, bool generateReferenceImage,
                                                              std::optional<qint64> imageModelId,
                                                              std::optional<QString> referenceImageUrl) const {
    WorkbenchStyleCreateArgs args;
    args.name = std::move(name);
    args.prompt = std::move(prompt);
    args.generateReferenceImage = generateReferenceImage;
    args.imageModelId = imageModelId;
    args.referenceImageUrl = std::move(referenceImageUrl);
    return styleControllerCreate(m_dependencies, std::move(args));
}

QCoro::Task<bool> WorkbenchStyleController::deleteStyle(qint64 styleId) const {
    return styleControllerDelete(m_dependencies, styleId);
}

std::shared_ptr<WorkbenchStyleController> makeWorkbenchStyleController(WorkbenchController* controller, Scope& scope) {
    // The dependencies can live longer than the workbench controller. QPointer turns null when
    // that object is destroyed, so a late call throws StateError instead of using a dead pointer.
    const QPointer<WorkbenchController> held(controller);
    // A plain pointer: the scope object must outlive the returned controller. The isDisposed
    // checks below cover a scope that was disposed but still exists.
    Scope* scopePointer = &scope;
    WorkbenchStyleController::Dependencies deps;
    deps.beginOperation = [held] {
        if (!held)
            throw StateError(QStringLiteral("The workbench controller is gone"));
        return held->beginOperation();
    };
    // Read from the scope at each call rather than once, so a replaced provider value is picked
    // up. A disposed scope gives null, which the creation reports as an unavailable service.
    deps.createFunction = [scopePointer]() -> CreateWorkbenchStyleFunction {
        return scopePointer->isDisposed() ? nullptr : scopePointer->read(createWorkbenchStyleProvider);
    };
    deps.deleteFunction = [scopePointer]() -> DeleteWorkbenchStyleFunction {
        return scopePointer->isDisposed() ? nullptr : scopePointer->read(deleteWorkbenchStyleProvider);
    };
    deps.invalidateStyles = [scopePointer] {
        if (!scopePointer->isDisposed())
            scopePointer->invalidate(workbenchStylesProvider);
    };
    return std::make_shared<WorkbenchStyleController>(std::move(deps));
}

} // namespace mz
