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

#include <fmt/format.h>

#include "core/app.h"
#include "ui/common/audited_read.h"
#include "ui/common/helpers.h"
#include "ui/common/record_list.h"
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

    auto findings = std::make_shared<RecordList<kube::ResourceInsight>>(
        res.list, [](const kube::ResourceInsight& f) {
            return ListRow{insightRow(f), ""};
        });
    auto issues = std::make_shared<RecordList<kube::SchedulingIssue>>(
        sched.list, [](const kube::SchedulingIssue& i) {
            return ListRow{schedulingRow(i), ""};
        });

    // Each keep function reads the tab's severity filter once per redraw.
    auto keepFindings = [sev = res.severity] {
        return [filter = sev->currentText().toStdString()](const kube::ResourceInsight& f) {
            return insightShown(f, filter);
        };
    };
    auto keepIssues = [sev = sched.severity] {
        return [filter = sev->currentText().toStdString()](const kube::SchedulingIssue& i) {
            return schedulingShown(i, filter);
        };
    };
    auto showFindingsCount = [&ui, list = res.list] {
        ui.setStatus(fmt::format("Showing {} insights", list->count()));
    };
    auto showIssuesCount = [&ui, list = sched.list] {
        ui.setStatus(fmt::format("Showing {} scheduling insights", list->count()));
    };
    auto redrawFindings = [findings, keepFindings, showFindingsCount] {
        findings->redraw(keepFindings());
        showFindingsCount();
    };
    auto redrawIssues = [issues, keepIssues, showIssuesCount] {
        issues->redraw(keepIssues());
        showIssuesCount();
    };

    QObject::connect(res.analyze, &QPushButton::clicked, res.page,
                     [&ui, findings, keepFindings, showFindingsCount] {
                         auto got =
                             auditedRead(ui, "ui.insights.analyze", "Insights analysis failed",
                                         ui.app->KubeResourceInsights(ui.ctx));
                         if (!got) return;
                         sortInsights(*got);
                         findings->setRecords(std::move(*got), keepFindings());
                         showFindingsCount();
                     });
    QObject::connect(sched.analyze, &QPushButton::clicked, sched.page,
                     [&ui, issues, keepIssues, showIssuesCount] {
                         auto got =
                             auditedRead(ui, "ui.insights.scheduling", "Scheduling analysis failed",
                                         ui.app->KubeSchedulingIssues(ui.ctx));
                         if (!got) return;
                         sortSchedulingIssues(*got);
                         issues->setRecords(std::move(*got), keepIssues());
                         showIssuesCount();
                     });
    QObject::connect(res.severity, &QComboBox::currentTextChanged, res.page,
                     [redrawFindings] { redrawFindings(); });
    QObject::connect(sched.severity, &QComboBox::currentTextChanged, sched.page,
                     [redrawIssues] { redrawIssues(); });

    findings->onCurrent([d = res.details](const kube::ResourceInsight& f) {
        d->setPlainText(QString::fromStdString(insightDetails(f)));
    });
    issues->onCurrent([d = sched.details](const kube::SchedulingIssue& i) {
        d->setPlainText(QString::fromStdString(schedulingDetails(i)));
    });

    QObject::connect(res.exportJson, &QPushButton::clicked, res.page, [&ui, list = res.list] {
        copyToClipboard(exportListToJSON(list, "insights"));
        ui.setStatus("Insights exported to clipboard");
    });
    QObject::connect(sched.exportJson, &QPushButton::clicked, sched.page, [&ui, list = sched.list] {
        copyToClipboard(exportListToJSON(list, "scheduling-insights"));
        ui.setStatus("Scheduling insights exported to clipboard");
    });

    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(tabs);

    ui.insightsRefresh = redrawFindings;
    return page;
}

}  // namespace ui::insights
