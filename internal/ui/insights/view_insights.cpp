// The Insights view: resource insights and scheduling issues.
#include <memory>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "core/app.h"
#include "ui/common/audited_read.h"
#include "ui/common/colour_marks.h"
#include "ui/common/helpers.h"
#include "ui/common/record_list.h"
#include "ui/common/record_page.h"
#include "ui/common/widget_rows.h"
#include "ui/insights/insights_text.h"
#include "ui/insights/view_insights.h"
#include "ui/state/ui_state.h"

namespace ui::insights {

namespace {

// FindingsTab is one tab's widgets: the button row, the findings list and the details box.
struct FindingsTab {
    QWidget* page = nullptr;
    QPushButton* analyze = nullptr;
    QComboBox* severity = nullptr;
    QPushButton* exportJson = nullptr;
    QListWidget* list = nullptr;
    QPlainTextEdit* details = nullptr;
};

// Builds one tab and hands back pointers to its widgets. No signal is connected here; the caller
// does that once the record lists exist. The prefix keeps object names apart between tabs:
// "insights" gives "insights.analyze", and "insights.scheduling" gives
// "insights.scheduling.analyze".
FindingsTab buildTab(const QString& prefix, const QString& analyzeText, const QString& tooltip,
                     const QStringList& severities) {
    FindingsTab t;
    t.page = new QWidget;
    t.analyze = new QPushButton(analyzeText);
    t.analyze->setObjectName(prefix + ".analyze");
    t.analyze->setToolTip(tooltip);
    t.severity = new QComboBox;
    t.severity->setObjectName(prefix + ".severity");
    t.severity->addItems(severities);
    fitItems(t.severity);
    t.exportJson = new QPushButton("Export JSON");
    t.exportJson->setObjectName(prefix + ".export");
    t.list = new QListWidget;
    t.list->setObjectName(prefix + ".items");
    t.list->setSelectionMode(QAbstractItemView::SingleSelection);
    showColourMarks(t.list);
    t.details = new QPlainTextEdit;
    t.details->setObjectName(prefix + ".details");
    t.details->setReadOnly(true);
    t.details->setMaximumHeight(120);

    auto* row = new QHBoxLayout;
    row->addWidget(t.analyze);
    row->addWidget(new QLabel("Severity"));
    row->addWidget(t.severity);
    row->addWidget(t.exportJson);
    row->addStretch(1);
    // The widgets are created without a parent; adding them to the layout installed on the page
    // makes them its children, so they are deleted along with it.
    auto* layout = new QVBoxLayout(t.page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    layout->addLayout(row);
    layout->addWidget(t.list);
    layout->addWidget(t.details);
    return t;
}

// InsightsView holds both tabs' widgets and loaded records, which the view's handlers share.
struct InsightsView {
    // Held by reference, so the state must outlive this view.
    uiState& ui;
    FindingsTab res;
    FindingsTab sched;
    // Both record lists stay null until buildInsightsView creates them, and the handlers below use
    // them without a check.
    std::unique_ptr<RecordList<kube::ResourceInsight>> findings;
    std::unique_ptr<RecordList<kube::SchedulingIssue>> issues;

    explicit InsightsView(uiState& state) : ui(state) {}

    // Each keep function reads its tab's severity filter once per redraw.
    RecordList<kube::ResourceInsight>::KeepFn keepFindings() const {
        // The filter text is copied into the closure, so one redraw tests every finding against
        // the same choice without asking the combo box again.
        return [filter = res.severity->currentText().toStdString()](
                   const kube::ResourceInsight& f) { return insightShown(f, filter); };
    }
    RecordList<kube::SchedulingIssue>::KeepFn keepIssues() const {
        return [filter = sched.severity->currentText().toStdString()](
                   const kube::SchedulingIssue& i) { return schedulingShown(i, filter); };
    }

    // A failed analysis keeps its tab's list as it was.
    void analyzeResources() {
        // The analysis call is an argument, so it is made before auditedRead is entered, which
        // receives its outcome.
        auto got = auditedRead(ui, "ui.insights.analyze", "Insights analysis failed",
                               ui.app->KubeResourceInsights(ui.ctx));
        if (!got) return;
        // Sorting has to come before the records are moved into the list, since got must not be
        // relied on afterwards.
        sortInsights(*got);
        // The current filter applies to fresh results too: with "Critical" chosen, a new analysis
        // does not bring warnings into view.
        findings->setRecords(std::move(*got), keepFindings());
        showRowCount(ui, res.list, "insights");
    }

    void analyzeScheduling() {
        auto got = auditedRead(ui, "ui.insights.scheduling", "Scheduling analysis failed",
                               ui.app->KubeSchedulingIssues(ui.ctx));
        if (!got) return;
        sortSchedulingIssues(*got);
        issues->setRecords(std::move(*got), keepIssues());
        showRowCount(ui, sched.list, "scheduling insights");
    }

    // Runs on a filter change and on the view's refresh hook. It reapplies the filter to the
    // findings already loaded and does not query the cluster again.
    void redrawFindings() {
        findings->redraw(keepFindings());
        showRowCount(ui, res.list, "insights");
    }

    void redrawIssues() {
        // With "Critical" chosen, only issues of type "resources" remain, because severity is
        // derived from the type.
        issues->redraw(keepIssues());
        showRowCount(ui, sched.list, "scheduling insights");
    }

    // A change to no current row keeps the details text.
    void showFinding(int row) {
        if (const kube::ResourceInsight* f = findings->at(row))
            res.details->setPlainText(qs(insightDetails(*f)));
    }

    void showIssue(int row) {
        if (const kube::SchedulingIssue* i = issues->at(row))
            sched.details->setPlainText(qs(schedulingDetails(*i)));
    }

    void exportFindings() {
        copyListJSON(ui, res.list, "insights", "Insights exported to clipboard");
    }

    void exportIssues() {
        copyListJSON(ui, sched.list, "scheduling-insights",
                     "Scheduling insights exported to clipboard");
    }
};

}  // namespace

// Builds both tabs, then the record lists, then the connections. The handlers reach everything
// through the shared view object, so this order must hold.
QWidget* buildInsightsView(uiState& ui) {
    auto* page = new QWidget;
    // The handlers capture this bare pointer, so the object is tied to the page they belong to.
    auto* v = ownedBy(page, new InsightsView(ui));
    v->res = buildTab("insights", "Analyze Cluster", "Run resource optimization analysis",
                      {"All", "Critical", "Warning", "Info"});
    // There is no "Info" choice because schedulingSeverity never yields it.
    v->sched = buildTab("insights.scheduling", "Analyze Scheduling",
                        "Check for pending pods and affinity/taint mismatches",
                        {"All", "Critical", "Warning"});
    const FindingsTab& res = v->res;
    const FindingsTab& sched = v->sched;
    auto* tabs = new QTabWidget;
    tabs->setObjectName("insights.tabs");
    tabs->addTab(res.page, "Resource Insights");
    tabs->addTab(sched.page, "Scheduling Insights");
    // Needs the list widget made by buildTab, and must exist before any signal that leads to a
    // redraw is connected.
    v->findings = std::make_unique<RecordList<kube::ResourceInsight>>(
        res.list, [](const kube::ResourceInsight& f) {
            return ListRow{insightRow(f), ""};
        });
    v->issues = std::make_unique<RecordList<kube::SchedulingIssue>>(
        sched.list, [](const kube::SchedulingIssue& i) {
            return ListRow{schedulingRow(i), ""};
        });

    QObject::connect(res.analyze, &QPushButton::clicked, page, [v] { v->analyzeResources(); });
    QObject::connect(sched.analyze, &QPushButton::clicked, page, [v] { v->analyzeScheduling(); });
    // Connected only now because filling the combo box in buildTab already changes its current
    // text, which would have run a redraw on a null record list. Passing the page as context ends
    // the connection when the page is destroyed.
    QObject::connect(res.severity, &QComboBox::currentTextChanged, page,
                     [v] { v->redrawFindings(); });
    QObject::connect(sched.severity, &QComboBox::currentTextChanged, page,
                     [v] { v->redrawIssues(); });
    QObject::connect(res.list, &QListWidget::currentRowChanged, page,
                     [v](int row) { v->showFinding(row); });
    QObject::connect(sched.list, &QListWidget::currentRowChanged, page,
                     [v](int row) { v->showIssue(row); });
    QObject::connect(res.exportJson, &QPushButton::clicked, page, [v] { v->exportFindings(); });
    QObject::connect(sched.exportJson, &QPushButton::clicked, page, [v] { v->exportIssues(); });

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(tabs);

    // The hook redraws the resource findings only, from loaded records, and may be called only
    // while the page exists, since it captures the view pointer.
    ui.insightsRefresh = [v] { v->redrawFindings(); };
    return page;
}

}  // namespace ui::insights
