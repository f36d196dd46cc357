// The Pod Tools sub-view: containers, logs, live streams, exec, events and port forward.
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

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
    QString kept = current.trimmed();
    QString add = QString::fromStdString(block);
    return kept.isEmpty() ? add : kept + "\n\n" + add;
}

// PodPage holds the page's widgets and the state its handlers share.
struct PodPage {
    uiState& ui;
    QLineEdit *container = nullptr, *tailLines = nullptr, *sinceSeconds = nullptr;
    QLabel* session = nullptr;
    QPlainTextEdit* transcript = nullptr;
    QLineEdit *command = nullptr, *eventFilter = nullptr;
    QLineEdit *localPort = nullptr, *remotePort = nullptr, *creatorImage = nullptr;
    QPushButton *startForward = nullptr, *stopForward = nullptr;
    QLabel* forwardStatus = nullptr;
    StreamButtons logButtons, eventButtons;

    std::string lastCommand;
    ExecHistory history;
    kube::StopFunc forwardStop;
    std::shared_ptr<PodStreams> streams;

    explicit PodPage(uiState& u) : ui(u) {}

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
        ui.recordAudit("ui.kube.pod-containers", target(), base::statusOf(names));
        if (!names) return ui.setStatusErr("Pod containers load failed", names.error());
        if (names->empty()) return ui.setStatus("No containers found");
        std::string pick = names->front();
        if (pick.rfind("init:", 0) == 0 && names->size() > 1) pick = names->back();
        container->setText(QString::fromStdString(pick));
        setOutput(base::join(*names, "\n"));
        ui.setStatus("Loaded " + std::to_string(names->size()) + " containers");
    }

    void fetchLogs(bool append) {
        if (!guard()) return;
        auto tail = parseInt(trimmedText(tailLines));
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
        if (n.empty() || p.empty() || cmd.empty())
            return ui.setStatus("Set namespace, pod, and command");
        auto out = ui.app->KubePodExecAdvanced(ui.ctx, n, p, c, splitCommand(cmd));
        ui.recordAudit("ui.kube.pod-exec", target(), base::statusOf(out));
        const std::string head = "$ [" + n + "/" + p + " container=" + c + "] " + cmd + "\n";
        if (!out) {
            ui.setStatusErr("Pod exec failed", out.error());
            transcript->setPlainText(
                appendParagraph(transcript->toPlainText(), head + "ERROR: " + out.error().text()));
            return;
        }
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
        command->setText(QString::fromStdString(lastCommand));
        exec(true);
    }

    void clearTranscript() {
        lastCommand.clear();
        transcript->clear();
        ui.setStatus("Exec transcript cleared");
    }

    void walkHistory(bool back) {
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
        for (const auto& line : *lines)
            if (base::toLower(line).find(needle) != std::string::npos) kept.push_back(line);
        setOutput(base::join(kept, "\n"));
        ui.setStatus("Pod events filtered");
    }

    void stopForwardProcess() {
        if (!forwardStop) return;
        (void)forwardStop();
        forwardStop = nullptr;
    }

    void startForwarding() {
        if (!guard()) return;
        const std::string local = trimmedText(localPort), remote = trimmedText(remotePort);
        if (local.empty() || remote.empty()) return ui.setStatus("Set both ports");
        stopForwardProcess();
        auto stop = ui.app->KubePortForward(ui.ctx, ns(), pod(), local, remote);
        if (!stop) {
            forwardStatus->setText("Failed");
            startForward->setEnabled(true);
            stopForward->setEnabled(false);
            return ui.setStatusErr("Port forward failed", stop.error());
        }
        forwardStop = *stop;
        startForward->setEnabled(false);
        stopForward->setEnabled(true);
        forwardStatus->setText(
            QString::fromStdString("Forwarding localhost:" + local + " → pod:" + remote));
        ui.setStatus("Port forward started");
        ui.recordAudit("ui.kube.port-forward", target(), base::ok());
    }

    void stopForwarding() {
        stopForwardProcess();
        startForward->setEnabled(true);
        stopForward->setEnabled(false);
        forwardStatus->setText("Stopped");
        ui.setStatus("Port forward stopped");
    }

    void quickApply() {
        const std::string n = ns(), p = pod(), c = trimmedText(container);
        const std::string image = trimmedText(creatorImage);
        if (n.empty() || p.empty() || c.empty() || image.empty())
            return ui.setStatus("Set namespace, pod, container, and image for quick apply");
        base::Status st = ui.app->KubeApply(ui.ctx, quickApplyManifest(n, p, c, image));
        ui.recordAudit("ui.kube.pod-apply", target(), st);
        if (!st) return ui.setStatusErr("Pod apply failed", st.error());
        ui.setStatus("Pod applied");
    }

    void deletePod() {
        if (!guard()) return;
        if (!ui.confirmDanger("Delete pod " + target() + "?"))
            return ui.setStatus("Pod delete cancelled");
        base::Status st = ui.app->KubeDelete(ui.ctx, "pods:" + ns(), pod());
        ui.recordAudit("ui.kube.pod-delete", target(), st);
        if (!st) return ui.setStatusErr("Pod delete failed", st.error());
        ui.setStatus("Pod deleted");
    }

    void startStream(StreamKind kind) {
        if (!guard()) return;
        StreamButtons own = kind == StreamKind::Logs ? logButtons : eventButtons;
        streams->start(kind, ns(), pod(), kind == StreamKind::Logs ? trimmedText(container) : "",
                       own);
    }
};

// bindSession restores a saved text into the field and keeps the key in step with the field.
void bindSession(QLineEdit* field, std::string& key) {
    if (!key.empty()) field->setText(QString::fromStdString(key));
    QObject::connect(field, &QLineEdit::textChanged,
                     [&key](const QString& t) { key = t.toStdString(); });
}

}  // namespace

QWidget* buildPodOpsView(uiState& ui) {
    auto page = std::make_shared<PodPage>(ui);
    PodPage& p = *page;

    // 1. widgets
    ui.podNamespaceField->setPlaceholderText("default");
    ui.podNamespaceField->setObjectName("podtools.namespace");
    ui.podNameField->setPlaceholderText("pod name");
    ui.podNameField->setObjectName("podtools.pod");
    p.container = lineEdit("podtools.container", "app", "container name");
    auto* loadContainers = pushButton("Load Containers", "podtools.loadContainers",
                                      "Populate the container field from the selected pod");

    p.tailLines = lineEdit("podtools.tailLines", "200", "lines");
    p.sinceSeconds = lineEdit("podtools.sinceSeconds", "0", "seconds");
    auto* fetchLogs =
        pushButton("Fetch Logs", "podtools.fetchLogs", "Fetch pod logs (replaces output)");
    auto* appendLogs =
        pushButton("Append Logs", "podtools.appendLogs", "Fetch pod logs and append to output");
    p.logButtons.start =
        pushButton("Stream Logs", "podtools.streamLogs", "Start real-time unbounded log streaming");
    p.logButtons.stop =
        pushButton("Stop Stream", "podtools.stopStream", "Stop the active log stream");
    p.logButtons.stop->setEnabled(false);

    p.session = new QLabel("Session: —");
    p.session->setObjectName("podtools.session");
    p.session->setStyleSheet("color: #666; font-size: 11px;");
    p.transcript = new QPlainTextEdit;
    p.transcript->setObjectName("podtools.transcript");
    p.transcript->setReadOnly(true);
    p.transcript->setMaximumHeight(180);
    p.transcript->setPlaceholderText("Exec output will appear here...");
    p.command = lineEdit("podtools.command", "uname -a", "command to run inside pod");
    auto* run =
        pushButton("Run", "podtools.run", "Execute command inside pod (replaces transcript)");
    auto* append =
        pushButton("Append", "podtools.append", "Execute command and append to transcript");
    auto* repeat = pushButton("Repeat", "podtools.repeat", "Repeat the last executed command");
    auto* clear = pushButton("Clear", "podtools.clear", "Clear the exec transcript");
    auto* prev = pushButton("↑ Prev", "podtools.prev", "Previous command in history");
    auto* next = pushButton("↓ Next", "podtools.next", "Next command in history");

    p.eventFilter = lineEdit("podtools.eventFilter", "", "substring filter");
    auto* fetchEvents =
        pushButton("Fetch Events", "podtools.fetchEvents", "Fetch all events for the selected pod");
    auto* filterEvents = pushButton("Filter Events", "podtools.filterEvents",
                                    "Fetch events matching the filter substring");
    p.eventButtons.start =
        pushButton("Stream Events", "podtools.streamEvents", "Watch events in real-time");
    p.eventButtons.stop = pushButton("Stop Events", "podtools.stopEvents", "Stop the event stream");
    p.eventButtons.stop->setEnabled(false);

    p.localPort = lineEdit("podtools.localPort", "8080", "local port");
    p.remotePort = lineEdit("podtools.remotePort", "80", "remote port");
    p.startForward = pushButton("Start Forward", "podtools.startForward",
                                "Start kubectl port-forward to this pod");
    p.stopForward =
        pushButton("Stop Forward", "podtools.stopForward", "Stop the active port-forward");
    p.stopForward->setEnabled(false);
    p.forwardStatus = new QLabel;
    p.forwardStatus->setObjectName("podtools.forwardStatus");

    auto* quickApply = pushButton("Quick Apply", "podtools.quickApply",
                                  "Create/update pod with basic fields only");
    auto* deletePod = pushButton("Delete Pod", "podtools.deletePod",
                                 "Delete the selected pod (requires confirmation)");
    deletePod->setStyleSheet("color: #c00000;");
    deletePod->setMinimumWidth(100);
    QWidget* creator = buildPodCreator(ui, &p.creatorImage);

    // 2. handlers
    p.streams = installPodStreams(ui);
    auto on = [page](QPushButton* b, void (PodPage::*fn)()) {
        QObject::connect(b, &QPushButton::clicked, [page, fn] { ((*page).*fn)(); });
    };
    auto onFlag = [page](QPushButton* b, void (PodPage::*fn)(bool), bool flag) {
        QObject::connect(b, &QPushButton::clicked, [page, fn, flag] { ((*page).*fn)(flag); });
    };
    on(loadContainers, &PodPage::loadContainers);
    onFlag(fetchLogs, &PodPage::fetchLogs, false);
    onFlag(appendLogs, &PodPage::fetchLogs, true);
    onFlag(run, &PodPage::exec, false);
    onFlag(append, &PodPage::exec, true);
    on(repeat, &PodPage::repeat);
    on(clear, &PodPage::clearTranscript);
    onFlag(prev, &PodPage::walkHistory, true);
    onFlag(next, &PodPage::walkHistory, false);
    onFlag(fetchEvents, &PodPage::fetchEvents, false);
    onFlag(filterEvents, &PodPage::fetchEvents, true);
    on(p.startForward, &PodPage::startForwarding);
    on(p.stopForward, &PodPage::stopForwarding);
    on(quickApply, &PodPage::quickApply);
    on(deletePod, &PodPage::deletePod);
    QObject::connect(p.logButtons.start, &QPushButton::clicked,
                     [page] { page->startStream(StreamKind::Logs); });
    QObject::connect(p.eventButtons.start, &QPushButton::clicked,
                     [page] { page->startStream(StreamKind::Events); });
    QObject::connect(p.logButtons.stop, &QPushButton::clicked,
                     [page] { page->streams->stop(StreamKind::Logs, page->logButtons); });
    QObject::connect(p.eventButtons.stop, &QPushButton::clicked,
                     [page] { page->streams->stop(StreamKind::Events, page->eventButtons); });
    // A forward left running would keep kubectl listening after the window is gone.
    std::weak_ptr<PodPage> weak = page;
    ui.onQuit.push_back([weak] {
        if (auto pg = weak.lock()) pg->stopForwardProcess();
    });

    // 3. layout
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(12);
    auto* targetForm = new QFormLayout;
    targetForm->addRow("Namespace", ui.podNamespaceField);
    targetForm->addRow("Pod Name", ui.podNameField);
    targetForm->addRow("Container", p.container);
    layout->addLayout(targetForm);
    layout->addWidget(loadContainers);

    auto* logs = new QGroupBox("Logs");
    auto* logsForm = new QFormLayout(logs);
    logsForm->addRow("Tail Lines", p.tailLines);
    logsForm->addRow("Since Seconds", p.sinceSeconds);
    logsForm->addRow(
        "", buttonRowWidget({fetchLogs, appendLogs, p.logButtons.start, p.logButtons.stop}));
    layout->addWidget(logs);

    auto* execBox = new QGroupBox("Exec");
    auto* execLayout = new QVBoxLayout(execBox);
    execLayout->setSpacing(10);
    execLayout->addWidget(p.session);
    execLayout->addWidget(p.transcript);
    auto* commandForm = new QFormLayout;
    commandForm->addRow("Command", p.command);
    execLayout->addLayout(commandForm);
    execLayout->addWidget(buttonRowWidget({run, append, repeat, clear, prev, next}));
    layout->addWidget(execBox);

    auto* events = new QGroupBox("Events");
    auto* eventsForm = new QFormLayout(events);
    eventsForm->addRow("Filter", p.eventFilter);
    eventsForm->addRow("", buttonRowWidget({fetchEvents, filterEvents, p.eventButtons.start,
                                            p.eventButtons.stop}));
    layout->addWidget(events);

    auto* forward = new QGroupBox("Port Forward");
    auto* forwardForm = new QFormLayout(forward);
    forwardForm->addRow("Local Port", p.localPort);
    forwardForm->addRow("Remote Port", p.remotePort);
    forwardForm->addRow("", buttonRowWidget({p.startForward, p.stopForward, p.forwardStatus}));
    layout->addWidget(forward);

    auto* manage = new QGroupBox("Pod Management & Lifecycle");
    auto* manageLayout = new QVBoxLayout(manage);
    manageLayout->setSpacing(10);
    manageLayout->addWidget(buttonRowWidget({quickApply, deletePod}));
    manageLayout->addWidget(creator);
    layout->addWidget(manage);
    layout->addStretch(1);

    // The page is taller than the room above the output box; let it scroll.
    auto* scroll = new QScrollArea;
    scroll->setObjectName("podtools.page");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    // 4. session keys, then the session label once for the restored values
    bindSession(ui.podNamespaceField, ui.session.PodOpsNamespace);
    bindSession(ui.podNameField, ui.session.PodOpsPod);
    bindSession(p.container, ui.session.PodOpsContainer);
    for (QLineEdit* field : {ui.podNamespaceField, ui.podNameField, p.container})
        QObject::connect(field, &QLineEdit::textChanged, [page] { page->updateSession(); });
    p.updateSession();
    return scroll;
}

}  // namespace ui::operations::podtools
