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
    auto* layout = new QVBoxLayout(t.page);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    layout->addLayout(row);
    layout->addWidget(t.list);
    layout->addWidget(t.details);
    return t;
}

}  // namespace

QWidget* buildInsightsView(uiState& ui) {
    FindingsTab res = buildTab("insights", "Analyze Cluster", "Run resource optimization analysis",
                               {"All", "Critical", "Warning", "Info"});
    FindingsTab sched = buildTab("insights.scheduling", "Analyze Scheduling",
                                 "Check for pending pods and affinity/taint mismatches",
                                 {"All", "Critical", "Warning"});
    auto* tabs = new QTabWidget;
    tabs->setObjectName("insights.tabs");
    tabs->addTab(res.page, "Resource Insights");
    tabs->addTab(sched.page, "Scheduling Insights");

    // Each keep function reads the tab's severity filter once per redraw.
    auto findings = std::make_shared<RecordLoad<kube::ResourceInsight>>(
        ui, res.list, [](const kube::ResourceInsight& f) { return ListRow{insightRow(f), ""}; },
        [sev = res.severity] {
            return [filter = sev->currentText().toStdString()](const kube::ResourceInsight& f) {
                return insightShown(f, filter);
            };
        },
        "insights");
    auto issues = std::make_shared<RecordLoad<kube::SchedulingIssue>>(
        ui, sched.list,
        [](const kube::SchedulingIssue& i) { return ListRow{schedulingRow(i), ""}; },
        [sev = sched.severity] {
            return [filter = sev->currentText().toStdString()](const kube::SchedulingIssue& i) {
                return schedulingShown(i, filter);
            };
        },
        "scheduling insights");

    QObject::connect(res.analyze, &QPushButton::clicked, res.page, [&ui, findings] {
        auto got = auditedRead(ui, "ui.insights.analyze", "Insights analysis failed",
                               ui.app->KubeResourceInsights(ui.ctx));
        if (got) sortInsights(*got);
        findings->loaded(std::move(got));
    });
    QObject::connect(sched.analyze, &QPushButton::clicked, sched.page, [&ui, issues] {
        auto got = auditedRead(ui, "ui.insights.scheduling", "Scheduling analysis failed",
                               ui.app->KubeSchedulingIssues(ui.ctx));
        if (got) sortSchedulingIssues(*got);
        issues->loaded(std::move(got));
    });
    QObject::connect(res.severity, &QComboBox::currentTextChanged, res.page,
                     [findings] { findings->redraw(); });
    QObject::connect(sched.severity, &QComboBox::currentTextChanged, sched.page,
                     [issues] { issues->redraw(); });

    findings->onCurrent([d = res.details](const kube::ResourceInsight& f) {
        d->setPlainText(QString::fromStdString(insightDetails(f)));
    });
    issues->onCurrent([d = sched.details](const kube::SchedulingIssue& i) {
        d->setPlainText(QString::fromStdString(schedulingDetails(i)));
    });
    connectExport(ui, res.exportJson, res.list, "insights", "Insights exported to clipboard");
    connectExport(ui, sched.exportJson, sched.list, "scheduling-insights",
                  "Scheduling insights exported to clipboard");

    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(tabs);

    ui.insightsRefresh = [findings] { findings->redraw(); };
    return page;
}

}  // namespace ui::insights
