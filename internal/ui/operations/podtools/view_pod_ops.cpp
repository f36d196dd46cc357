// The Pod Tools sub-view: containers, logs, live streams, exec, events and port forward.
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/textfmt.h"
#include "core/app.h"
#include "ui/common/helpers.h"
#include "ui/common/widget_rows.h"
#include "ui/operations/podtools/exec_history.h"
#include "ui/operations/podtools/pod_creator.h"
#include "ui/operations/podtools/pod_manifest.h"
#include "ui/operations/podtools/pod_streams.h"
#include "ui/operations/podtools/view_pod_ops.h"
#include "ui/state/ui_state.h"

namespace ui::operations::podtools {

namespace {

// appendParagraph is the box's trimmed text, an empty line and the block; the block alone when
// the box holds nothing but blanks.
QString appendParagraph(const QString& current, const std::string& block) {
    // Only the text already in the box is trimmed; the new block goes in as it is. Trimming first
    // keeps the gap at one empty line even when the old text ended in line feeds.
    QString kept = current.trimmed();
    QString add = QString::fromStdString(block);
    return kept.isEmpty() ? add : kept + "\n\n" + add;
}

// PodPage holds the page's widgets and the state its handlers share; the page widget owns it.
struct PodPage {
    uiState& ui;
    // Qt drops a connection when its context object is destroyed, so a handler that captured this
    // page cannot run once the page widget is gone.
    QWidget* owner;  // the handlers' connection context
    QLineEdit *container = nullptr, *tailLines = nullptr, *sinceSeconds = nullptr;
    QPushButton *loadContainersBtn = nullptr, *fetchLogsBtn = nullptr, *appendLogs = nullptr;
    QLabel* session = nullptr;
    QPlainTextEdit* transcript = nullptr;
    QLineEdit *command = nullptr, *eventFilter = nullptr;
    QPushButton *run = nullptr, *append = nullptr, *repeatBtn = nullptr, *clear = nullptr;
    QPushButton *prev = nullptr, *next = nullptr, *fetchEventsBtn = nullptr,
                *filterEvents = nullptr;
    // creatorImage belongs to the creator's form; buildPodCreator fills the pointer in and
    // quickApply reads it.
    QLineEdit *localPort = nullptr, *remotePort = nullptr, *creatorImage = nullptr;
    QPushButton *startForward = nullptr, *stopForward = nullptr;
    QPushButton *quickApplyBtn = nullptr, *deletePodBtn = nullptr;
    QLabel* forwardStatus = nullptr;
    QTimer* forwardWatch = nullptr;
    QWidget* creator = nullptr;
    // Handed to PodStreams by value with each start or stop, so that it can switch the right pair
    // of buttons when the stream begins or ends.
    StreamButtons logButtons, eventButtons;

    // The last command that succeeded, for repeat; empty means there is nothing to repeat.
    std::string lastCommand;
    ExecHistory history;
    // An empty handle means that no forward is held. Its stop and ended are tested before they are
    // called, so code that drops a forward resets the whole handle.
    kube::PortForwardHandle forward;
    // The page holds the lasting reference, while the quit hook and the drain timer keep weak
    // ones. Dropping it with the page runs the PodStreams destructor, which cancels and joins the
    // workers.
    std::shared_ptr<PodStreams> streams;

    PodPage(uiState& u, QWidget* page);
    // A forward left running would keep kubectl listening after the page is gone.
    ~PodPage() { stopForwardProcess(); }

    // action makes a button whose click runs fn on this page.
    QPushButton* action(const std::string& text, const std::string& name, const std::string& tip,
                        std::function<void()> fn) {
        QPushButton* b = pushButton(text, name, tip);
        QObject::connect(b, &QPushButton::clicked, owner, std::move(fn));
        return b;
    }

    // These read the fields anew on each call, so the result follows whatever is typed at that
    // moment. Handlers that need one consistent target for several uses copy it into locals first.
    std::string ns() const { return trimmedText(ui.podNamespaceField); }
    std::string pod() const { return trimmedText(ui.podNameField); }
    std::string target() const { return ns() + "/" + pod(); }

    // guard shows "Set namespace and pod" and returns false when either is empty.
    bool guard() const {
        if (!ns().empty() && !pod().empty()) return true;
        ui.setStatus("Set namespace and pod");
        return false;
    }

    void updateSession() {
        // The container is optional here: "default", "web" and "app" give "Session: default/web
        // [app]", and without a container the brackets go. With no namespace or no pod the dash is
        // shown, even if a container is set.
        const std::string n = ns(), p = pod(), c = trimmedText(container);
        if (n.empty() || p.empty())
            session->setText("Session: —");
        else if (!c.empty())
            session->setText(QString::fromStdString("Session: " + n + "/" + p + " [" + c + "]"));
        else
            session->setText(QString::fromStdString("Session: " + n + "/" + p));
    }

    void setOutput(const std::string& text) { setOpsText(ui, text); }

    void loadContainers() {
        if (!guard()) return;
        auto names = ui.app->KubePodContainers(ui.ctx, ns(), pod());
        // Recorded before the result is looked at, so a failed call leaves an audit entry too. The
        // log, exec, event, apply and delete handlers keep the same order.
        ui.recordAudit("ui.kube.pod-containers", target(), base::statusOf(names));
        if (!names) return ui.setStatusErr("Pod containers load failed", names.error());
        if (names->empty()) return ui.setStatus("No containers found");
        std::string pick = names->front();
        // rfind with position 0 is a prefix test. When the first name is marked as an init
        // container the last one is picked instead: "init:setup", "app" gives "app". A lone
        // "init:setup" stays the pick. front and back need the check for an empty list above.
        if (pick.rfind("init:", 0) == 0 && names->size() > 1) pick = names->back();
        // Setting the text fires textChanged, which also updates the saved session key and the
        // session label.
        container->setText(QString::fromStdString(pick));
        setOutput(base::join(*names, "\n"));
        ui.setStatus("Loaded " + std::to_string(names->size()) + " containers");
    }

    void fetchLogs(bool append) {
        if (!guard()) return;
        auto tail = parseInt(trimmedText(tailLines));
        // This tests whether a number was read, not whether it is zero, so the default "0" for
        // since seconds passes. Both fields are parsed before the cluster is asked for anything.
        if (!tail) return ui.setStatus("Invalid tail lines");
        auto since = parseInt(trimmedText(sinceSeconds));
        if (!since) return ui.setStatus("Invalid since seconds");
        const std::string n = ns(), p = pod(), c = trimmedText(container);
        auto logs = ui.app->KubePodLogsAdvanced(ui.ctx, n, p, c, *tail, *since);
        ui.recordAudit(append ? "ui.kube.pod-logs-append" : "ui.kube.pod-logs", target(),
                       base::statusOf(logs));
        if (!logs)
            return ui.setStatusErr(append ? "Pod logs append failed" : "Pod logs failed",
                                   logs.error());
        if (!append) {
            setOutput(*logs);
            return ui.setStatus("Pod logs fetched");
        }
        // Only appended logs get a heading, since they land below other text and need their source
        // named, for example "--- logs default/web container=app tail=200 since=0 ---".
        std::string block = "--- logs " + n + "/" + p + " container=" + c +
                            " tail=" + std::to_string(*tail) + " since=" + std::to_string(*since) +
                            " ---\n" + *logs;
        if (ui.opsOutput)
            ui.opsOutput->setPlainText(appendParagraph(ui.opsOutput->toPlainText(), block));
        ui.setStatus("Pod logs appended");
    }

    void exec(bool append) {
        const std::string n = ns(), p = pod(), c = trimmedText(container),
                          cmd = trimmedText(command);
        // guard is not used because a command is needed as well. The container may stay empty and
        // is passed on as such.
        if (n.empty() || p.empty() || cmd.empty())
            return ui.setStatus("Set namespace, pod, and command");
        auto out = ui.app->KubePodExecAdvanced(ui.ctx, n, p, c, splitCommand(cmd));
        ui.recordAudit("ui.kube.pod-exec", target(), base::statusOf(out));
        const std::string head = "$ [" + n + "/" + p + " container=" + c + "] " + cmd + "\n";
        // A failure is appended to the transcript even for Run, so the earlier output is kept. It
        // returns before lastCommand and history are set, so a failed command is neither repeated
        // nor recorded.
        if (!out) {
            ui.setStatusErr("Pod exec failed", out.error());
            // What a failing command printed belongs in the transcript only.
            std::string entry = head + "ERROR: " + out.error().text();
            if (const std::string& printed = out.error().detail(); !printed.empty())
                entry += "\n" + printed;
            transcript->setPlainText(appendParagraph(transcript->toPlainText(), entry));
            return;
        }
        // Reached only after success. Both are set before the replace and append paths part, so
        // Run and Append feed Repeat and the history alike.
        lastCommand = cmd;
        history.record(cmd);
        if (!append) {
            transcript->setPlainText(QString::fromStdString(head + *out));
            return ui.setStatus("Pod exec completed");
        }
        transcript->setPlainText(appendParagraph(transcript->toPlainText(), head + *out));
        ui.setStatus("Pod exec appended");
    }

    void repeat() {
        if (lastCommand.empty()) return ui.setStatus("Run exec once before repeat");
        // exec reads the command from the field, so the text has to be put back there first;
        // whatever was typed in it is replaced. The target is read anew as well, so a repeat runs
        // against the pod that is selected now.
        command->setText(QString::fromStdString(lastCommand));
        exec(true);
    }

    void clearTranscript() {
        // With lastCommand empty, repeat refuses until another command has succeeded. The history
        // is left alone, so Prev and Next can still bring older commands back.
        lastCommand.clear();
        transcript->clear();
        ui.setStatus("Exec transcript cleared");
    }

    void walkHistory(bool back) {
        // Only fills the command field; nothing runs until Run or Append is clicked. No entry
        // leaves the typed text as it is.
        auto entry = back ? history.prev() : history.next();
        if (!entry) return ui.setStatus("No command history");
        command->setText(QString::fromStdString(*entry));
    }

    void fetchEvents(bool filtered) {
        const std::string needle = base::toLower(trimmedText(eventFilter));
        if (!guard()) return;
        auto lines = ui.app->KubePodEvents(ui.ctx, ns(), pod());
        ui.recordAudit(filtered ? "ui.kube.pod-events-filter" : "ui.kube.pod-events", target(),
                       base::statusOf(lines));
        if (!lines)
            return ui.setStatusErr(filtered ? "Pod events filter failed" : "Pod events failed",
                                   lines.error());
        if (!filtered) {
            setOutput(base::join(*lines, "\n"));
            return ui.setStatus("Pod events fetched");
        }
        std::vector<std::string> kept;
        // Filtering happens here, after the full list was fetched. Both sides are in lower case,
        // so "backoff" finds "BackOff", and the original line is what is kept. An empty filter is
        // found in every line and keeps them all.
        for (const auto& line : *lines)
            if (base::toLower(line).find(needle) != std::string::npos) kept.push_back(line);
        setOutput(base::join(kept, "\n"));
        ui.setStatus("Pod events filtered");
    }

    // May be called repeatedly: the handle is reset after the first stop, and later calls return
    // at the test. It touches no widget and nothing in ui, which lets the destructor and the quit
    // hook use it.
    void stopForwardProcess() {
        if (!forward.stop) return;
        (void)forward.stop();
        forward = {};
    }

    // Resets the buttons and the label only. Stopping the process and the watch timer is up to the
    // callers.
    void showForwardIdle(const char* label) {
        startForward->setEnabled(true);
        stopForward->setEnabled(false);
        forwardStatus->setText(label);
    }

    // watchForward notices a kubectl that ended by itself (lost connection, pod gone).
    void watchForward() {
        if (!forward.ended) return;
        // Empty while the forward still runs. The value is held in a local because the handle it
        // came from is reset before the status is shown.
        auto end = forward.ended();
        if (!end) return;
        // Stopping the timer and resetting the handle make this a one-time report; otherwise the
        // next tick would find the same end again.
        forwardWatch->stop();
        stopForwardProcess();
        showForwardIdle("Failed");
        ui.setStatusErr("Port forward ended", *end);
    }

    void startForwarding() {
        if (!guard()) return;
        const std::string local = trimmedText(localPort), remote = trimmedText(remotePort);
        if (local.empty() || remote.empty()) return ui.setStatus("Set both ports");
        // The page holds a single handle, so an earlier forward is stopped before the new one is
        // stored; overwriting its handle would lose the means to stop it. This comes after the
        // checks, so a missing port leaves a running forward alone.
        stopForwardProcess();
        auto started = ui.app->KubePortForward(ui.ctx, ns(), pod(), local, remote);
        if (!started) {
            showForwardIdle("Failed");
            return ui.setStatusErr("Port forward failed", started.error());
        }
        // The handle is stored before the timer starts, because watchForward reads it on each
        // tick.
        forward = *started;
        forwardWatch->start();
        startForward->setEnabled(false);
        stopForward->setEnabled(true);
        forwardStatus->setText(
            QString::fromStdString("Forwarding localhost:" + local + " → pod:" + remote));
        ui.setStatus("Port forward started");
        ui.recordAudit("ui.kube.port-forward", target(), base::ok());
    }

    void stopForwarding() {
        // The watch ends first, so a stop asked for by the user is shown as "Stopped" and not
        // picked up as a forward that ended by itself.
        forwardWatch->stop();
        stopForwardProcess();
        showForwardIdle("Stopped");
        ui.setStatus("Port forward stopped");
    }

    void quickApply() {
        const std::string n = ns(), p = pod(), c = trimmedText(container);
        const std::string image = trimmedText(creatorImage);
        // All four are required because quickApplyManifest writes them into the manifest
        // unchecked. The container comes from this page's field, the image from the creator's
        // form.
        if (n.empty() || p.empty() || c.empty() || image.empty())
            return ui.setStatus("Set namespace, pod, container, and image for quick apply");
        base::Status st = ui.app->KubeApply(ui.ctx, quickApplyManifest(n, p, c, image));
        ui.recordAudit("ui.kube.pod-apply", target(), st);
        if (!st) return ui.setStatusErr("Pod apply failed", st.error());
        ui.setStatus("Pod applied");
    }

    void deletePod() {
        if (!guard()) return;
        // A refusal returns before the delete call and the audit entry, so a cancelled delete
        // leaves only the status text.
        if (!ui.confirmDanger("Delete pod " + target() + "?"))
            return ui.setStatus("Pod delete cancelled");
        // The namespace travels in the kind argument: for the namespace "default" it is
        // "pods:default".
        base::Status st = ui.app->KubeDelete(ui.ctx, "pods:" + ns(), pod());
        ui.recordAudit("ui.kube.pod-delete", target(), st);
        if (!st) return ui.setStatusErr("Pod delete failed", st.error());
        ui.setStatus("Pod deleted");
    }

    void startStream(StreamKind kind) {
        if (!guard()) return;
        StreamButtons own = kind == StreamKind::Logs ? logButtons : eventButtons;
        // An event watch covers the pod as a whole, so the container is passed for logs only.
        streams->start(kind, ns(), pod(), kind == StreamKind::Logs ? trimmedText(container) : "",
                       own);
    }
};

// bindSession restores a saved text into the field and keeps the key in step with the field.
void bindSession(QLineEdit* field, std::string& key) {
    // The text is set before the signal is connected, so restoring does not write the key back. An
    // empty key leaves the field's default in place, such as "app" for the container. The handler
    // keeps a reference to key, which therefore has to outlive the connection.
    if (!key.empty()) field->setText(QString::fromStdString(key));
    QObject::connect(field, &QLineEdit::textChanged,
                     [&key](const QString& t) { key = t.toStdString(); });
}

}  // namespace

// Creates and wires the widgets but places none; buildPodOpsView lays them out afterwards. The
// namespace and pod fields are taken from ui, so they must exist before this runs. The handlers
// capture this, so the page has to stay at one address.
PodPage::PodPage(uiState& u, QWidget* page) : ui(u), owner(page) {
    // 1. widgets, each wired to its handler
    ui.podNamespaceField->setPlaceholderText("default");
    ui.podNamespaceField->setObjectName("podtools.namespace");
    ui.podNameField->setPlaceholderText("pod name");
    ui.podNameField->setObjectName("podtools.pod");
    container = lineEdit("podtools.container", "app", "container name");
    loadContainersBtn =
        action("Load Containers", "podtools.loadContainers",
               "Populate the container field from the selected pod", [this] { loadContainers(); });

    tailLines = lineEdit("podtools.tailLines", "200", "lines");
    sinceSeconds = lineEdit("podtools.sinceSeconds", "0", "seconds");
    fetchLogsBtn = action("Fetch Logs", "podtools.fetchLogs", "Fetch pod logs (replaces output)",
                          [this] { fetchLogs(false); });
    appendLogs = action("Append Logs", "podtools.appendLogs", "Fetch pod logs and append to output",
                        [this] { fetchLogs(true); });
    logButtons.start =
        action("Stream Logs", "podtools.streamLogs", "Start real-time unbounded log streaming",
               [this] { startStream(StreamKind::Logs); });
    logButtons.stop = action("Stop Stream", "podtools.stopStream", "Stop the active log stream",
                             [this] { streams->stop(StreamKind::Logs, logButtons); });
    // Stop is disabled until a stream runs. PodStreams enables it on start and disables it again
    // on stop or when the stream ends.
    logButtons.stop->setEnabled(false);

    session = new QLabel("Session: —");
    session->setObjectName("podtools.session");
    session->setStyleSheet("color: #666; font-size: 11px;");
    transcript = new QPlainTextEdit;
    transcript->setObjectName("podtools.transcript");
    transcript->setReadOnly(true);
    transcript->setMaximumHeight(180);
    transcript->setPlaceholderText("Exec output will appear here...");
    command = lineEdit("podtools.command", "uname -a", "command to run inside pod");
    run = action("Run", "podtools.run", "Execute command inside pod (replaces transcript)",
                 [this] { exec(false); });
    append = action("Append", "podtools.append", "Execute command and append to transcript",
                    [this] { exec(true); });
    repeatBtn = action("Repeat", "podtools.repeat", "Repeat the last executed command",
                       [this] { repeat(); });
    clear = action("Clear", "podtools.clear", "Clear the exec transcript",
                   [this] { clearTranscript(); });
    prev = action("↑ Prev", "podtools.prev", "Previous command in history",
                  [this] { walkHistory(true); });
    next = action("↓ Next", "podtools.next", "Next command in history",
                  [this] { walkHistory(false); });

    eventFilter = lineEdit("podtools.eventFilter", "", "substring filter");
    fetchEventsBtn =
        action("Fetch Events", "podtools.fetchEvents", "Fetch all events for the selected pod",
               [this] { fetchEvents(false); });
    filterEvents =
        action("Filter Events", "podtools.filterEvents",
               "Fetch events matching the filter substring", [this] { fetchEvents(true); });
    eventButtons.start =
        action("Stream Events", "podtools.streamEvents", "Watch events in real-time",
               [this] { startStream(StreamKind::Events); });
    eventButtons.stop = action("Stop Events", "podtools.stopEvents", "Stop the event stream",
                               [this] { streams->stop(StreamKind::Events, eventButtons); });
    eventButtons.stop->setEnabled(false);

    localPort = lineEdit("podtools.localPort", "8080", "local port");
    remotePort = lineEdit("podtools.remotePort", "80", "remote port");
    startForward = action("Start Forward", "podtools.startForward",
                          "Start kubectl port-forward to this pod", [this] { startForwarding(); });
    stopForward = action("Stop Forward", "podtools.stopForward", "Stop the active port-forward",
                         [this] { stopForwarding(); });
    stopForward->setEnabled(false);
    forwardStatus = new QLabel;
    forwardStatus->setObjectName("podtools.forwardStatus");
    // Checked twice a second, so a forward that ends shows within a second.
    forwardWatch = new QTimer(page);
    // Only the interval is set here. startForwarding starts the timer, and stopForwarding or
    // watchForward stops it, so nothing is polled while no forward was started.
    forwardWatch->setInterval(500);
    registerTick(ui, "podtools.forwardWatch", forwardWatch, [this] { watchForward(); });

    quickApplyBtn = action("Quick Apply", "podtools.quickApply",
                           "Create/update pod with basic fields only", [this] { quickApply(); });
    deletePodBtn =
        action("Delete Pod", "podtools.deletePod",
               "Delete the selected pod (requires confirmation)", [this] { deletePod(); });
    markDestructive(deletePodBtn);
    deletePodBtn->setMinimumWidth(100);
    creator = buildPodCreator(ui, &creatorImage);
    // The stream handlers above use this pointer, but they run on clicks, which come only after
    // the constructor has finished.
    streams = installPodStreams(ui);
}

// Builds the page in three steps: the widgets with their handlers, the layout, then the session
// bindings. The result is the scroll area, which owns the content widget, which in turn owns the
// PodPage, so deleting it ends the page's forward and streams.
QWidget* buildPodOpsView(uiState& ui) {
    auto* content = new QWidget;
    auto* p = ownedBy(content, new PodPage(ui, content));
    // The quit hook stays in ui.onQuit after the page is gone, and p is a raw pointer that dies
    // with content. QPointer turns null when content is destroyed, so the hook then does nothing.
    QPointer<QWidget> alive = content;
    ui.onQuit.push_back([alive, p] {
        if (alive) p->stopForwardProcess();
    });

    // 2. layout
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(12);
    auto* targetForm = new QFormLayout;
    targetForm->addRow("Namespace", ui.podNamespaceField);
    targetForm->addRow("Pod Name", ui.podNameField);
    targetForm->addRow("Container", p->container);
    // Joining the layout makes the fields children of content, including the two that ui points
    // to, so they are deleted together with the page.
    layout->addLayout(targetForm);
    layout->addWidget(p->loadContainersBtn);

    // This group has no text box of its own: fetched and streamed logs both go to the shared
    // output.
    auto* logs = new QGroupBox("Logs");
    auto* logsForm = new QFormLayout(logs);
    logsForm->addRow("Tail Lines", p->tailLines);
    logsForm->addRow("Since Seconds", p->sinceSeconds);
    logsForm->addRow("", buttonRowWidget({p->fetchLogsBtn, p->appendLogs, p->logButtons.start,
                                          p->logButtons.stop}));
    layout->addWidget(logs);

    auto* execBox = new QGroupBox("Exec");
    auto* execLayout = new QVBoxLayout(execBox);
    execLayout->setSpacing(10);
    execLayout->addWidget(p->session);
    // Exec output stays in this box and leaves the shared output alone, so a running stream and a
    // command do not overwrite each other.
    execLayout->addWidget(p->transcript);
    auto* commandForm = new QFormLayout;
    commandForm->addRow("Command", p->command);
    execLayout->addLayout(commandForm);
    execLayout->addWidget(
        buttonRowWidget({p->run, p->append, p->repeatBtn, p->clear, p->prev, p->next}));
    layout->addWidget(execBox);

    auto* events = new QGroupBox("Events");
    auto* eventsForm = new QFormLayout(events);
    eventsForm->addRow("Filter", p->eventFilter);
    eventsForm->addRow("", buttonRowWidget({p->fetchEventsBtn, p->filterEvents,
                                            p->eventButtons.start, p->eventButtons.stop}));
    layout->addWidget(events);

    auto* forward = new QGroupBox("Port Forward");
    auto* forwardForm = new QFormLayout(forward);
    forwardForm->addRow("Local Port", p->localPort);
    forwardForm->addRow("Remote Port", p->remotePort);
    forwardForm->addRow("", buttonRowWidget({p->startForward, p->stopForward, p->forwardStatus}));
    layout->addWidget(forward);

    // Qt reads a single "&" in a title as a shortcut mark; doubled, it shows as one "&".
    auto* manage = new QGroupBox("Pod Management && Lifecycle");
    auto* manageLayout = new QVBoxLayout(manage);
    manageLayout->setSpacing(10);
    manageLayout->addWidget(buttonRowWidget({p->quickApplyBtn, p->deletePodBtn}));
    manageLayout->addWidget(p->creator);
    layout->addWidget(manage);
    // The stretch takes up spare height at the bottom, so the groups are not pulled apart in a
    // tall window.
    layout->addStretch(1);

    // The page is taller than the room above the output box; let it scroll.
    auto* scroll = new QScrollArea;
    scroll->setObjectName("podtools.page");
    // Lets the content follow the width of the view; otherwise it would keep its own size and
    // leave the fields narrow.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    // 3. session keys, then the session label once for the restored values
    bindSession(ui.podNamespaceField, ui.session.PodOpsNamespace);
    bindSession(ui.podNameField, ui.session.PodOpsPod);
    bindSession(p->container, ui.session.PodOpsContainer);
    // Connected after the saved texts are restored, so those changes do not reach the label and it
    // needs the explicit call below. content is the context, which ends these connections before p
    // could be used after its deletion.
    for (QLineEdit* field : {ui.podNamespaceField, ui.podNameField, p->container})
        QObject::connect(field, &QLineEdit::textChanged, content, [p] { p->updateSession(); });
    p->updateSession();
    return scroll;
}

}  // namespace ui::operations::podtools
